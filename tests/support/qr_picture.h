#pragma once

#include <QImage>
#include <QString>

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace lumivane::test {

// A QR code for `text` (its UTF-8 bytes), `scale` pixels a module, with the usual 4-module
// quiet zone, black on white.
inline QImage qrImage(const QString& text, int scale = 4) {
    const QByteArray bytes = text.toUtf8();
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code)
        return {};
    const int modules = code->width + 8;
    QImage image(modules * scale, modules * scale, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                for (int dy = 0; dy < scale; ++dy)
                    std::fill_n(image.scanLine((y + 4) * scale + dy) + (x + 4) * scale, scale, 0);
    return image;
}

} // namespace lumivane::test
