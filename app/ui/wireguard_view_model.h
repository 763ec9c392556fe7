#pragma once

#include "state/home_state.h"
#include "state/permission_card.h"
#include "ui/permission_card_view_model.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lumivane {

// What the WireGuard tab shows and the actions it offers, from the tab's state object: every
// text comes from the WireGuard text module; QML only binds and lays out. One change signal:
// the tab is small and redraws as a whole.
class WireGuardViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home screen object makes the WireGuard view model.")
    Q_PROPERTY(QString panelTitle READ panelTitle NOTIFY changed)
    Q_PROPERTY(QString panelSubtitle READ panelSubtitle NOTIFY changed)
    Q_PROPERTY(bool subtitleError READ subtitleError NOTIFY changed)
    Q_PROPERTY(QString panelDetails READ panelDetails NOTIFY changed)
    Q_PROPERTY(bool powerConnected READ powerConnected NOTIFY changed)
    Q_PROPERTY(bool powerTransitional READ powerTransitional NOTIFY changed)
    Q_PROPERTY(QString powerLabel READ powerLabel NOTIFY changed)
    Q_PROPERTY(bool powerEnabled READ powerEnabled NOTIFY changed)
    Q_PROPERTY(bool actionRunning READ actionRunning NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    // An explanatory line about the account's WireGuard access; empty for none.
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool accountEmptyVisible READ accountEmptyVisible NOTIFY changed)
    // Rows: pageId, title, status, detail, local, selected, available, dimmed, canRelease,
    // canDelete, detailsText.
    Q_PROPERTY(QVariantList accountProfiles READ accountProfiles NOTIFY changed)
    Q_PROPERTY(QVariantList localProfiles READ localProfiles NOTIFY changed)
    // The tariffs offered on the tab (service objects as they came).
    Q_PROPERTY(QVariantList tariffs READ tariffs NOTIFY changed)
    // Whether the system lets the WireGuard tunnel run, and the way to allow it.
    Q_PROPERTY(lumivane::PermissionCardViewModel* permission READ permission CONSTANT)

public:
    explicit WireGuardViewModel(HomeState& state, QObject* parent = nullptr);

    QString panelTitle() const;
    QString panelSubtitle() const;
    bool subtitleError() const;
    QString panelDetails() const;
    bool powerConnected() const;
    bool powerTransitional() const;
    QString powerLabel() const;
    bool powerEnabled() const;
    bool actionRunning() const;
    bool signedIn() const;
    QString note() const { return {}; }
    bool accountEmptyVisible() const;
    QVariantList accountProfiles() const;
    QVariantList localProfiles() const;
    QVariantList tariffs() const;
    PermissionCardViewModel* permission() const { return permissionView_; }

    Q_INVOKABLE void togglePower();
    Q_INVOKABLE void select(const QString& pageId);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void importFile(const QUrl& file);
    Q_INVOKABLE void importClipboard();
    Q_INVOKABLE void importScanned(const QString& text);
    Q_INVOKABLE void release(const QString& pageId);
    Q_INVOKABLE void remove(const QString& pageId);
    Q_INVOKABLE void login();

Q_SIGNALS:
    void changed();

private:
    QVariantMap row(const Json& profile, bool local) const;

    HomeState& state_;
    WireGuardPage& page_;
    PermissionCard* permissionCard_;
    PermissionCardViewModel* permissionView_;
};

} // namespace lumivane
