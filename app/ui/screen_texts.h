#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumivane {

// The fixed words of the screens: titles, labels, hints and tooltips that do not depend on the
// home state (those come from the view models). Kept here rather than in QML so every text the
// person reads comes from one side, and passes through the platform-word table on its way.
class ScreenTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Window and tabs.
    Q_PROPERTY(QString settings READ settings CONSTANT)
    Q_PROPERTY(QString vlessTab READ vlessTab CONSTANT)
    Q_PROPERTY(QString wireGuardTab READ wireGuardTab CONSTANT)
    Q_PROPERTY(QString wireGuardPlaceholder READ wireGuardPlaceholder CONSTANT)
    // The VLESS list.
    Q_PROPERTY(QString mySubscriptions READ mySubscriptions CONSTANT)
    Q_PROPERTY(QString addSubscription READ addSubscription CONSTANT)
    Q_PROPERTY(QString emptyTitle READ emptyTitle CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString hide READ hide CONSTANT)
    // The add dialog.
    Q_PROPERTY(QString importLabel READ importLabel CONSTANT)
    Q_PROPERTY(QString importPlaceholder READ importPlaceholder CONSTANT)
    Q_PROPERTY(QString cancel READ cancel CONSTANT)
    Q_PROPERTY(QString fromClipboard READ fromClipboard CONSTANT)
    Q_PROPERTY(QString add READ add CONSTANT)
    // The settings sheet.
    Q_PROPERTY(QString settingsTitle READ settingsTitle CONSTANT)
    Q_PROPERTY(QString killSwitch READ killSwitch CONSTANT)
    Q_PROPERTY(QString directRequestsNote READ directRequestsNote CONSTANT)
    Q_PROPERTY(QString privacyPolicy READ privacyPolicy CONSTANT)
    Q_PROPERTY(QString website READ website CONSTANT)
    // The access card and the sign-in card.
    Q_PROPERTY(QString accessTitle READ accessTitle CONSTANT)
    Q_PROPERTY(QString refreshAccess READ refreshAccess CONSTANT)
    Q_PROPERTY(QString useWireGuard READ useWireGuard CONSTANT)
    Q_PROPERTY(QString chooseTariff READ chooseTariff CONSTANT)
    Q_PROPERTY(QString ownServersKeepWorking READ ownServersKeepWorking CONSTANT)
    // The QR scanner.
    Q_PROPERTY(QString scanTitle READ scanTitle CONSTANT)
    Q_PROPERTY(QString close READ close CONSTANT)
    Q_PROPERTY(QString noCameraTitle READ noCameraTitle CONSTANT)
    Q_PROPERTY(QString noCameraText READ noCameraText CONSTANT)
    Q_PROPERTY(QString scanHint READ scanHint CONSTANT)
    // The connection help.
    Q_PROPERTY(QString outsideNetworkTitle READ outsideNetworkTitle CONSTANT)
    Q_PROPERTY(QString understood READ understood CONSTANT)
    Q_PROPERTY(QString networkQuestion READ networkQuestion CONSTANT)
    Q_PROPERTY(QString connectionHelpTitle READ connectionHelpTitle CONSTANT)

public:
    using QObject::QObject;

    QString settings() const;
    QString vlessTab() const;
    QString wireGuardTab() const;
    QString wireGuardPlaceholder() const;
    QString mySubscriptions() const;
    QString addSubscription() const;
    QString emptyTitle() const;
    QString emptyText() const;
    QString hide() const;
    QString importLabel() const;
    QString importPlaceholder() const;
    QString cancel() const;
    QString fromClipboard() const;
    QString add() const;
    QString settingsTitle() const;
    QString killSwitch() const;
    QString directRequestsNote() const;
    QString privacyPolicy() const;
    QString website() const;
    QString accessTitle() const;
    QString refreshAccess() const;
    QString useWireGuard() const;
    QString chooseTariff() const;
    QString ownServersKeepWorking() const;
    QString scanTitle() const;
    QString close() const;
    QString noCameraTitle() const;
    QString noCameraText() const;
    QString scanHint() const;
    QString outsideNetworkTitle() const;
    QString understood() const;
    QString networkQuestion() const;
    QString connectionHelpTitle() const;
};

} // namespace lumivane
