#pragma once

#include "platform/notifications.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>

namespace lumivane::platform {

// Notifications through the desktop's org.freedesktop.Notifications service on the session bus.
class FreedesktopNotifications final : public QObject, public LocalNotifications {
public:
    explicit FreedesktopNotifications(QObject* parent = nullptr);

    // Granted when a notification service is running on the session bus.
    QCoro::Task<bool> requestAuthorization() override;
    void add(const std::string& identifier, const std::string& title,
             const std::string& body) override;

private:
    // The desktop's id of the last notification shown under each identifier, so the next one
    // replaces it.
    std::shared_ptr<std::map<std::string, unsigned int>> shown_;
};

} // namespace lumivane::platform
