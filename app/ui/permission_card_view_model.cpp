/*
 * Turns the permission card's state into display text. Each text reads the card's view through the
 * shared permission rules, then passes through platformWords. Commands reach the card only while
 * it still exists. A Completer marks the dialog closed; close() and the destructor both complete
 * it.
 */
#include "ui/permission_card_view_model.h"

#include "domain/platform_words.h"

namespace lumivane {
namespace {

QString permissionShown(const std::string& text) {
    return QString::fromStdString(platformWords(text));
}

} // namespace

PermissionCardViewModel::PermissionCardViewModel(PermissionCard& card, QObject* parent)
    : QObject(parent), card_(&card) {
    connect(&card, &PermissionCard::changed, this, &PermissionCardViewModel::changed);
}

PermissionCardViewModel::~PermissionCardViewModel() {
    // Completing here also releases a coroutine still waiting in closed() when this object is
    // destroyed before close() was called.
    closed_.complete();
}

const PermissionView& PermissionCardViewModel::view() const {
    // Static, so the reference returned for a destroyed card stays valid after the call.
    static const PermissionView gone;
    return card_ ? card_->view() : gone;
}

QString PermissionCardViewModel::title() const {
    return permissionShown(permissionTitle(view()));
}

QString PermissionCardViewModel::status() const {
    return permissionShown(permissionStatusLine(view()));
}

QString PermissionCardViewModel::guidance() const {
    return permissionShown(permissionGuidance(view()));
}

QString PermissionCardViewModel::message() const {
    return card_ && card_->message() ? permissionShown(*card_->message()) : QString();
}

QString PermissionCardViewModel::buttonLabel() const {
    return permissionShown(permissionButtonLabel(view()));
}

bool PermissionCardViewModel::buttonEnabled() const {
    return permissionButtonEnabled(view());
}

// The dialog words depend only on enabled(), which reads false once the card is gone.
QString PermissionCardViewModel::dialogTitle() const {
    return permissionShown(permissionDialogTitle(enabled()));
}

QString PermissionCardViewModel::dialogButton() const {
    return permissionShown(permissionDialogButton(enabled()));
}

void PermissionCardViewModel::check() {
    if (card_)
        card_->check();
}

void PermissionCardViewModel::press() {
    if (card_)
        card_->press();
}

void PermissionCardViewModel::close() {
    closed_.complete();
}

QCoro::Task<void> PermissionCardViewModel::closed() {
    // The await uses a local copy rather than the member.
    Completer<void> closed = closed_;
    co_await closed;
}

} // namespace lumivane
