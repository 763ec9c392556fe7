#include "ui/scanner/qr_decoder.h"

#include "common/utf8.h"

#include <QVideoFrameFormat>

#include <zbar.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace lumivane {
namespace {

// zbar.h declares its C interface inside namespace zbar when compiled as C++.
using namespace zbar;

// zbar's name for 8-bit grey: "Y800" as a little-endian four-character code.
constexpr unsigned long greyFourcc =
    'Y' | ('8' << 8) | ('0' << 16) | (static_cast<unsigned>('0') << 24);

struct ScannerDeleter {
    void operator()(zbar_image_scanner_t* scanner) const { zbar_image_scanner_destroy(scanner); }
};
struct ImageDeleter {
    void operator()(zbar_image_t* image) const { zbar_image_destroy(image); }
};

// A tightly packed grey copy: zbar wants width × height bytes with no row padding.
struct GreyPicture {
    int width = 0;
    int height = 0;
    std::vector<uchar> pixels;

    GreyPicture(int w, int h)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {}
    uchar* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width; }
};

QString scan(const GreyPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0)
        return {};
    const std::unique_ptr<zbar_image_scanner_t, ScannerDeleter> scanner(
        zbar_image_scanner_create());
    const std::unique_ptr<zbar_image_t, ImageDeleter> image(zbar_image_create());
    if (!scanner || !image)
        return {};
    // Only QR codes: the linear decoders would add work and false hits on camera noise.
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_set_format(image.get(), greyFourcc);
    zbar_image_set_size(image.get(), static_cast<unsigned>(picture.width),
                        static_cast<unsigned>(picture.height));
    zbar_image_set_data(image.get(), picture.pixels.data(), picture.pixels.size(), nullptr);
    if (zbar_scan_image(scanner.get(), image.get()) <= 0)
        return {};
    for (const zbar_symbol_t* symbol = zbar_image_first_symbol(image.get()); symbol;
         symbol = zbar_symbol_next(symbol)) {
        if (zbar_symbol_get_type(symbol) != ZBAR_QRCODE)
            continue;
        const std::string_view bytes(zbar_symbol_get_data(symbol),
                                     zbar_symbol_get_data_length(symbol));
        // zbar hands over bytes; a code that is not text (binary payloads) is skipped.
        if (bytes.empty() || !utf8::isValid(bytes))
            continue;
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    return {};
}

// The grey picture from the first plane: every `step`-th byte of each row from `offset` on.
// That is the luma plane itself for planar YUV (step 1), the luma of packed YUV and the high
// byte of 16-bit samples.
QString scanPlane(const QVideoFrame& frame, int offset, int step) {
    GreyPicture picture(frame.width(), frame.height());
    const uchar* bits = frame.bits(0);
    const qsizetype stride = frame.bytesPerLine(0);
    if (!bits || picture.width <= 0 || picture.height <= 0 ||
        stride < static_cast<qsizetype>(picture.width) * step ||
        frame.mappedBytes(0) < stride * picture.height)
        return {};
    for (int y = 0; y < picture.height; ++y) {
        const uchar* source = bits + y * stride + offset;
        uchar* target = picture.row(y);
        if (step == 1) {
            std::copy_n(source, picture.width, target);
            continue;
        }
        for (int x = 0; x < picture.width; ++x)
            target[x] = source[x * step];
    }
    return scan(picture);
}

// The grey picture of a 32-bit RGB frame; `red`, `green` and `blue` are the channels' byte
// positions in a pixel.
QString scanRgb(const QVideoFrame& frame, int red, int green, int blue) {
    GreyPicture picture(frame.width(), frame.height());
    const uchar* bits = frame.bits(0);
    const qsizetype stride = frame.bytesPerLine(0);
    if (!bits || picture.width <= 0 || picture.height <= 0 ||
        stride < static_cast<qsizetype>(picture.width) * 4 ||
        frame.mappedBytes(0) < stride * picture.height)
        return {};
    for (int y = 0; y < picture.height; ++y) {
        const uchar* pixel = bits + y * stride;
        uchar* target = picture.row(y);
        for (int x = 0; x < picture.width; ++x, pixel += 4)
            target[x] =
                static_cast<uchar>((77 * pixel[red] + 150 * pixel[green] + 29 * pixel[blue]) >> 8);
    }
    return scan(picture);
}

// The frame already mapped for reading. Pixel formats name bytes in memory order.
QString decodeMapped(const QVideoFrame& frame) {
    switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YUV422P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_IMC1:
    case QVideoFrameFormat::Format_IMC2:
    case QVideoFrameFormat::Format_IMC3:
    case QVideoFrameFormat::Format_IMC4:
    case QVideoFrameFormat::Format_Y8:
        return scanPlane(frame, 0, 1);
    case QVideoFrameFormat::Format_Y16:
    case QVideoFrameFormat::Format_P010:
    case QVideoFrameFormat::Format_P016:
        // Little-endian 16-bit samples whose high byte carries the brightness.
        return scanPlane(frame, 1, 2);
    case QVideoFrameFormat::Format_YUYV:
        return scanPlane(frame, 0, 2);
    case QVideoFrameFormat::Format_UYVY:
        return scanPlane(frame, 1, 2);
    case QVideoFrameFormat::Format_AYUV:
    case QVideoFrameFormat::Format_AYUV_Premultiplied:
        return scanPlane(frame, 1, 4);
    // Camera frames are opaque: alpha, premultiplied or not, plays no part.
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
    case QVideoFrameFormat::Format_XRGB8888:
        return scanRgb(frame, 1, 2, 3);
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
    case QVideoFrameFormat::Format_BGRX8888:
        return scanRgb(frame, 2, 1, 0);
    case QVideoFrameFormat::Format_ABGR8888:
    case QVideoFrameFormat::Format_XBGR8888:
        return scanRgb(frame, 3, 2, 1);
    case QVideoFrameFormat::Format_RGBA8888:
    case QVideoFrameFormat::Format_RGBX8888:
        return scanRgb(frame, 0, 1, 2);
    case QVideoFrameFormat::Format_Jpeg:
        return decodeQr(QImage::fromData(frame.bits(0), static_cast<int>(frame.mappedBytes(0))));
    default:
        // GPU-only frames and rarer layouts: nothing to read here.
        return {};
    }
}

} // namespace

QString decodeQrGrey(const uchar* pixels, int width, int height, qsizetype stride) {
    if (!pixels || width <= 0 || height <= 0 || stride < width)
        return {};
    GreyPicture picture(width, height);
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels + y * stride, width, picture.row(y));
    return scan(picture);
}

QString decodeQr(const QImage& image) {
    if (image.isNull())
        return {};
    const QImage grey = image.format() == QImage::Format_Grayscale8
                            ? image
                            : image.convertToFormat(QImage::Format_Grayscale8);
    return decodeQrGrey(grey.constBits(), grey.width(), grey.height(), grey.bytesPerLine());
}

QString decodeQr(const QVideoFrame& frame) {
    // Mapping changes the frame's state, so work on a shallow copy and leave the caller's alone.
    QVideoFrame mapped = frame;
    if (!mapped.isValid() || !mapped.map(QVideoFrame::ReadOnly))
        return {};
    QString text = decodeMapped(mapped);
    mapped.unmap();
    return text;
}

} // namespace lumivane
