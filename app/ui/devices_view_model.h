#pragma once

#include "common/async.h"
#include "common/json.h"
#include "state/home_presenter.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lumivane {

// "Мои устройства": the devices signed in to the account, each but this one with a button that
// signs it out. A failed sign-out is said inside the dialog.
class DevicesViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The presenter opens the devices dialog.")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)
    Q_PROPERTY(QString revokeTooltip READ revokeTooltip CONSTANT)
    // One map a device: "id", "key" ("device-" + id), "title", "subtitle", "current",
    // "revoking".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    explicit DevicesViewModel(DevicesRequest request, QObject* parent = nullptr);
    ~DevicesViewModel() override;

    QString title() const { return QStringLiteral("Мои устройства"); }
    QString closeLabel() const { return QStringLiteral("Закрыть"); }
    QString revokeTooltip() const { return QStringLiteral("Выйти на этом устройстве"); }
    QVariantList rows() const;
    QString error() const { return error_; }

    // Signs the device out; a second press while it runs does nothing.
    Q_INVOKABLE void revoke(const QString& id);
    QCoro::Task<void> signOut(QString id);
    Q_INVOKABLE void close();
    // Completes when the dialog is closed.
    QCoro::Task<void> closed();

Q_SIGNALS:
    void changed();

private:
    Json devices_;
    std::function<QCoro::Task<void>(std::string)> revoke_;
    QSet<QString> revoking_;
    QString error_;
    Completer<void> closed_;
};

} // namespace lumivane
