#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumivane {

// A QR code drawn as a picture: black modules on white with the usual quiet zone of four
// modules, each module a whole number of device pixels so the code stays sharp at any size,
// centred in `size` (square, `size` × `size` device pixels). Empty for an empty text or one too
// long for a QR code.
QImage qrCodePicture(const QString& text, int size);

// The QR code of `text` in a Qt Quick scene, on a white square filling the item.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(QrCode)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit QrCodeItem(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void textChanged();

private:
    QString text_;
};

} // namespace lumivane
