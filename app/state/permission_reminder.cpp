#include "state/permission_reminder.h"

#include <memory>

namespace lumivane {

QCoro::Task<void> showPermissionReminderWhenDue(PermissionReminderInputs inputs) {
    auto card = std::make_unique<PermissionCard>(inputs.vpn, inputs.limits);
    auto reading = card->readStatus();
    const Json status = co_await std::move(reading);
    if (!inputs.stillShown || !inputs.stillShown() ||
        status.value("state", Json()) != Json("required"))
        co_return;
    card->followLifecycle(inputs.lifecycle);
    // Not awaited: the dialog is already open while the system is being asked.
    card->start(true);
    auto showing = inputs.presenter.showPermissionReminder(*card);
    co_await std::move(showing);
    card->dispose();
}

} // namespace lumivane
