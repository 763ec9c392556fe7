#pragma once

#include "common/async.h"
#include "state/permission_card.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumivane {

// What the WireGuard permission card shows, in this system's words, and its button; also the
// title and button of the reminder dialog around it. The card's state object does the work.
class PermissionCardViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The WireGuard tab and the presenter make the permission card.")
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    // The ready line when enabled, else the instruction.
    Q_PROPERTY(QString guidance READ guidance NOTIFY changed)
    // An extra hint or failure; empty for none.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // The button is shown only while the permission is missing.
    Q_PROPERTY(bool buttonVisible READ buttonVisible NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY changed)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY changed)
    Q_PROPERTY(QString dialogButton READ dialogButton NOTIFY changed)

public:
    // Once `card` is gone (the dialog closed before this object), it reads as still checking
    // and its button does nothing.
    explicit PermissionCardViewModel(PermissionCard& card, QObject* parent = nullptr);
    ~PermissionCardViewModel() override;

    bool enabled() const { return card_ && card_->enabled(); }
    QString title() const;
    QString status() const;
    QString guidance() const;
    QString message() const;
    bool buttonVisible() const { return !enabled(); }
    QString buttonLabel() const;
    bool buttonEnabled() const;
    QString dialogTitle() const;
    QString dialogButton() const;

    Q_INVOKABLE void check();
    Q_INVOKABLE void press();
    // The dialog's button, or any other way of closing it.
    Q_INVOKABLE void close();
    // Completes when the dialog is closed.
    QCoro::Task<void> closed();

Q_SIGNALS:
    void changed();

private:
    const PermissionView& view() const;

    QPointer<PermissionCard> card_;
    Completer<void> closed_;
};

} // namespace lumivane
