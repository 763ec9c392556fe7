#pragma once

#include "common/async.h"
#include "common/json.h"
#include "state/home_presenter.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumivane {

// "Подтвердите удаление по email": the six digits from the mail, checked by the service. The
// dialog cannot be closed while a check runs; a refused code keeps it open with the reason.
class DeletionCodeViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The presenter opens the deletion code dialog.")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QString codeLabel READ codeLabel CONSTANT)
    Q_PROPERTY(QString cancelButton READ cancelButton CONSTANT)
    Q_PROPERTY(QString confirmButton READ confirmButton NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    explicit DeletionCodeViewModel(DeletionCodeRequest request, QObject* parent = nullptr);
    ~DeletionCodeViewModel() override;

    QString title() const { return QStringLiteral("Подтвердите удаление по email"); }
    QString text() const {
        return QStringLiteral("Код отправлен на email аккаунта и действует 10 минут. До "
                              "подтверждения аккаунт и VPN-доступ сохраняются. Если передумали — "
                              "нажмите «Отмена».");
    }
    QString codeLabel() const { return QStringLiteral("Код из письма"); }
    QString cancelButton() const { return QStringLiteral("Отмена"); }
    QString confirmButton() const {
        return busy_ ? QStringLiteral("Подтверждаем…") : QStringLiteral("Подтвердить удаление");
    }
    QString code() const { return code_; }
    // Keeps digits only, at most six.
    void setCode(const QString& code);
    QString error() const { return error_; }
    bool busy() const { return busy_; }

    Q_INVOKABLE void submit();
    QCoro::Task<void> check();
    // "Отмена", or any other way of closing; nothing while a check runs.
    Q_INVOKABLE void cancel();
    // The service's answer once a code was accepted; none when cancelled.
    QCoro::Task<std::optional<Json>> result();

Q_SIGNALS:
    void changed();

private:
    DeletionCodeRequest request_;
    QString code_;
    QString error_;
    bool busy_ = false;
    Completer<std::optional<Json>> result_;
};

} // namespace lumivane
