#pragma once

#include <QCoro/QCoroTask>

#include <string>

namespace lumivane::platform {

// Local notifications shown by the host on the desktop.
class LocalNotifications {
public:
    virtual ~LocalNotifications() = default;

    // Whether notifications may be shown; never throws.
    virtual QCoro::Task<bool> requestAuthorization() = 0;
    // Shows a notification at once. A later one with the same identifier replaces it. Returns
    // without waiting for the desktop; failures are dropped.
    virtual void add(const std::string& identifier, const std::string& title,
                     const std::string& body) = 0;
};

} // namespace lumivane::platform
