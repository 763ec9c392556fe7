#pragma once

#include <QImage>
#include <QString>
#include <QVideoFrame>

namespace lumivane {

// QR codes in still pictures and camera frames. Every function answers the text of the first
// QR code whose bytes are non-empty UTF-8, or an empty string: pictures without a code, frames
// that cannot be read and decoder failures all look the same to the caller, which simply waits
// for the next frame. Safe to call from any thread.

// An 8-bit grey picture, rows `stride` bytes apart.
QString decodeQrGrey(const uchar* pixels, int width, int height, qsizetype stride);

QString decodeQr(const QImage& image);

// Takes the luma plane straight from YUV frames and converts RGB and JPEG frames on the CPU, so
// it never needs the GUI thread or a graphics context.
QString decodeQr(const QVideoFrame& frame);

} // namespace lumivane
