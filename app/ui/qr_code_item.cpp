/*
 * Turns text into a QR code image: qrCodePicture encodes it with libqrencode at error-correction
 * level M and paints dark modules into a white grey square. QrCodeItem repaints whenever its text
 * changes, asks for a square sized to the item's shorter side in device pixels, and draws it back
 * at logical size, centred.
 */
#include "ui/qr_code_item.h"

#include <QPainter>
#include <QQuickWindow>

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace lumivane {
namespace {

constexpr int quietZone = 4;

} // namespace

QImage qrCodePicture(const QString& text, int size) {
    if (text.isEmpty() || size <= 0)
        return {};
    const QByteArray bytes = text.toUtf8();
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code)
        return {};
    // Example: a 25-module code gives 33 modules with quiet zones; at size 100 the scale is 3, 99
    // pixels are used, and the offset is (100 - 99) / 2 + 12 = 12.
    const int modules = code->width + 2 * quietZone;
    // Whole device pixels a module; a square too small for one pixel a module shows nothing
    // rather than a code no camera reads.
    const int scale = size / modules;
    QImage image(size, size, QImage::Format_Grayscale8);
    image.fill(255);
    if (scale < 1)
        return image;
    const int offset = (size - modules * scale) / 2 + quietZone * scale;
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // libqrencode marks a dark module with the low bit of its byte.
            if (!(code->data[y * code->width + x] & 1))
                continue;
            for (int dy = 0; dy < scale; ++dy)
                std::fill_n(image.scanLine(offset + y * scale + dy) + offset + x * scale, scale, 0);
        }
    }
    return image;
}

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
    setFillColor(Qt::white);
}

void QrCodeItem::setText(const QString& text) {
    if (text_ == text)
        return;
    text_ = text;
    Q_EMIT textChanged();
    update();
}

void QrCodeItem::paint(QPainter* painter) {
    // Drawn at the screen's own pixels, so a module never falls between two.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Flooring keeps the side a whole number of device pixels, so every module lands on exact
    // pixels.
    const int side = static_cast<int>(std::floor(std::min(width(), height()) * ratio));
    const QImage picture = qrCodePicture(text_, side);
    if (picture.isNull())
        return;
    const QSizeF shown(side / ratio, side / ratio);
    const QPointF corner((width() - shown.width()) / 2, (height() - shown.height()) / 2);
    painter->drawImage(QRectF(corner, shown), picture);
}

} // namespace lumivane
