#pragma once

#include "state/purchase_success.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumivane {

// The purchase success card on the home screen: shown while a success stands; `key` changes
// with every new success, so the card starts its animation again.
class PurchaseCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home screen object makes the purchase card.")
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(int key READ key NOTIFY changed)
    Q_PROPERTY(QString closeTip READ closeTip CONSTANT)

public:
    explicit PurchaseCardModel(PurchaseSuccess& success, QObject* parent = nullptr);

    bool visible() const { return success_.shown(); }
    QString title() const { return success_.title(); }
    QString message() const { return success_.text(); }
    int key() const { return success_.key(); }
    QString closeTip() const { return QStringLiteral("Скрыть подтверждение"); }

    Q_INVOKABLE void close() { success_.close(); }

Q_SIGNALS:
    void changed();

private:
    PurchaseSuccess& success_;
};

} // namespace lumivane
