#pragma once

#include "services/app_updates.h"
#include "ui/licenses.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace lumivane {

// The update offer on the home list (the banner), the check button and its status in the
// settings sheet, the version line and the licences page. Redrawn on every change of the update
// checker.
class UpdatesViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home screen object makes the update views.")
    // The banner and the sheet's offer button.
    Q_PROPERTY(bool offerVisible READ offerVisible NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString offerLabel READ offerLabel NOTIFY changed)
    Q_PROPERTY(QString bannerHint READ bannerHint NOTIFY changed)
    Q_PROPERTY(QString actionButton READ actionButton NOTIFY changed)
    Q_PROPERTY(QString laterButton READ laterButton CONSTANT)
    // The check button and the sentence under it.
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(QString checkButton READ checkButton NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    // The version section.
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QString licensesButton READ licensesButton CONSTANT)
    Q_PROPERTY(QString licensesTitle READ licensesTitle CONSTANT)
    // {"name", "text"} per library or notice, in the order shown.
    Q_PROPERTY(QVariantList licenses READ licenses CONSTANT)

public:
    UpdatesViewModel(AppUpdates& updates, std::function<void()> open, const Licenses* notices,
                     QObject* parent = nullptr);

    bool offerVisible() const { return updates_.offer().has_value(); }
    QString title() const;
    QString offerLabel() const;
    QString bannerHint() const;
    QString actionButton() const;
    QString laterButton() const;
    bool checking() const { return updates_.checking(); }
    QString checkButton() const;
    QString status() const;
    QString versionLine() const;
    QString licensesButton() const;
    QString licensesTitle() const;
    QVariantList licenses() const;

    // The banner's and the sheet's action: the offer's link.
    Q_INVOKABLE void open();
    // The banner's "Позже": the current offer hidden for 24 hours.
    Q_INVOKABLE void later();
    // The sheet's "Проверить обновления".
    Q_INVOKABLE void check();

Q_SIGNALS:
    void changed();

private:
    AppUpdates& updates_;
    std::function<void()> open_;
    const Licenses* notices_;
};

// The libraries this app ships with and their licences, before the notices registered at
// start-up.
Licenses shippedLibraryLicenses();

} // namespace lumivane
