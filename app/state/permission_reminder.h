#pragma once

#include "services/native_vpn.h"
#include "state/app_lifecycle.h"
#include "state/home_presenter.h"
#include "state/permission_card.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace lumivane {

// What the reminder at start needs.
struct PermissionReminderInputs {
    NativeVpn vpn;
    AppLifecycle& lifecycle;
    HomePresenter& presenter;
    // Whether the home screen is still up once the answer arrives.
    std::function<bool()> stillShown;
    PermissionCardLimits limits = {};
};

// Reads the WireGuard permission once and, only when the system says it is required (not when
// it is given or nobody can tell) and the screen is still up, shows the reminder dialog. Its
// card checks again and asks the system at once; the dialog closes by the person's hand.
QCoro::Task<void> showPermissionReminderWhenDue(PermissionReminderInputs inputs);

} // namespace lumivane
