/*
 * Checks that decodeQr reads text back from still pictures and from camera frames, and that
 * QrScanner hands frames to a decoder one at a time and reports a code once. Code pictures come
 * from qrImage. They are either reshaped by tilted or written byte by byte into a QVideoFrame by
 * frameOf, following a Layout, and then passed to decodeQr. The scanner tests feed frames either
 * through a QVideoSink or with submit and a decoder that blocks. They spin the event loop with
 * processUntil until the result arrives, because decoding finishes after submit has returned.
 */
#include "support/await.h"
#include "support/qr_picture.h"
#include "ui/scanner/qr_decoder.h"
#include "ui/scanner/qr_scanner.h"

#include <QPainter>
#include <QSemaphore>
#include <QTransform>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace lumivane {
namespace {

using test::processUntil;
using test::qrImage;

// Non-ASCII text, so the exact comparison also covers how the decoded bytes become a QString.
const QString cyrillic = QStringLiteral("Подписка «Север»: сервер №1");
const QString vlessLink =
    QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@vpn.example.org:443"
                   "?security=tls&type=tcp#Амстердам");

// The picture tilted and resized on a white page, as a hand-held camera sees it.
QImage tilted(const QImage& image, qreal degrees, qreal scale) {
    // Twice each side leaves white room around the turned code: a 100-pixel code sits centred on a
    // 200 by 200 page.
    QImage page(image.width() * 2, image.height() * 2, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    // Smooth transforms leave grey edges between modules, the way a camera image looks, instead of
    // hard pixel steps.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // QPainter applies these in reverse to each point: the picture is scaled, then rotated, then
    // moved to the page centre, so it turns about its own middle once drawn from minus half its
    // size.
    painter.translate(page.width() / 2.0, page.height() / 2.0);
    painter.rotate(degrees);
    painter.scale(scale, scale);
    painter.drawImage(QPointF(-image.width() / 2.0, -image.height() / 2.0), image);
    return page;
}

TEST(QrDecoder, ReadsTheTextBackFromPictures) {
    struct Case {
        const char* name;
        QString text;
        // A plain function pointer; the captureless lambdas in the table convert to it.
        QImage (*render)(const QImage&);
    };
    const std::vector<Case> cases = {
        {"grey", cyrillic, [](const QImage& image) { return image; }},
        {"vless link", vlessLink, [](const QImage& image) { return image; }},
        {"RGB32", vlessLink,
         [](const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }},
        {"tilted and enlarged", cyrillic,
         [](const QImage& image) { return tilted(image, 30, 1.5); }},
        {"upside down and reduced", vlessLink,
         [](const QImage& image) { return tilted(image, 180, 0.8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage code = qrImage(c.text);
        // ASSERT rather than EXPECT, because decoding a null picture would only compare an empty
        // string.
        ASSERT_FALSE(code.isNull());
        EXPECT_EQ(decodeQr(c.render(code)), c.text);
    }
}

TEST(QrDecoder, PicturesWithoutACodeGiveNothing) {
    QImage blank(320, 240, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(decodeQr(blank), QString());
    EXPECT_EQ(decodeQr(QImage()), QString());
    // Half the code's rows are not a code.
    const QImage code = qrImage(vlessLink);
    // The top half keeps the two upper finder patterns but loses the lower-left one, so no code
    // can be located.
    EXPECT_EQ(decodeQr(code.copy(0, 0, code.width(), code.height() / 2)), QString());
    // A default QVideoFrame is invalid; decoding it gives an empty string rather than failing.
    EXPECT_EQ(decodeQr(QVideoFrame()), QString());
}

// How a camera lays a picture out in the first plane of a frame: `step` bytes a pixel, the
// brightness in the bytes at `lumaAt`, `filler` in the others (chroma, alpha or padding) and in
// any further planes.
struct Layout {
    QVideoFrameFormat::PixelFormat format;
    // Bytes per pixel in plane 0: 1 for NV12 and YUV420P, 2 for the packed YUV and P010 formats, 4
    // for the RGB formats.
    int step;
    // RGB layouts list all three colour bytes, so the same grey value in each gives a neutral
    // colour whatever the channel order. P010 uses offset 1, the high byte of each little-endian
    // 16-bit sample.
    std::vector<int> lumaAt;
    uchar filler;
};

// Every mapped byte in every plane is first set to the filler, so chroma, alpha and row padding
// hold known values. Each grey pixel is then copied into the luma offsets of its pixel in plane 0.
// If mapping fails, an invalid frame is returned.
QVideoFrame frameOf(const QImage& grey, const Layout& layout) {
    QVideoFrame frame(QVideoFrameFormat(grey.size(), layout.format));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int plane = 0; plane < frame.planeCount(); ++plane)
        std::fill_n(frame.bits(plane), frame.mappedBytes(plane), layout.filler);
    for (int y = 0; y < grey.height(); ++y) {
        // Each row starts at y times bytesPerLine, which can be larger than width times step when
        // rows are padded.
        uchar* row = frame.bits(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < grey.width(); ++x)
            for (const int at : layout.lumaAt)
                row[x * layout.step + at] = grey.constScanLine(y)[x];
    }
    frame.unmap();
    return frame;
}

QVideoFrame nv12Frame(const QImage& grey) {
    // NV12 with neutral chroma 128 shows the grey picture unchanged; this is the layout the
    // scanner tests use.
    return frameOf(grey, {QVideoFrameFormat::Format_NV12, 1, {0}, 128});
}

TEST(QrDecoder, ReadsCameraFramesOfEveryCommonLayout) {
    // An odd width gives padded rows, so the row stride is exercised too.
    const QImage whole = qrImage(cyrillic, 5);
    // Cropping one pixel from the right and bottom changes the width's parity, so the row stride
    // differs from the width.
    const QImage code = whole.copy(0, 0, whole.width() - 1, whole.height() - 1);
    // A zero alpha or padding byte read as brightness turns the whole frame black.
    const std::vector<Layout> layouts = {
        {QVideoFrameFormat::Format_NV12, 1, {0}, 128},
        {QVideoFrameFormat::Format_YUV420P, 1, {0}, 128},
        {QVideoFrameFormat::Format_YUYV, 2, {0}, 128},
        {QVideoFrameFormat::Format_UYVY, 2, {1}, 128},
        {QVideoFrameFormat::Format_P010, 2, {1}, 0},
        {QVideoFrameFormat::Format_XRGB8888, 4, {1, 2, 3}, 0},
        {QVideoFrameFormat::Format_BGRX8888, 4, {0, 1, 2}, 0},
        {QVideoFrameFormat::Format_ABGR8888, 4, {1, 2, 3}, 0},
        {QVideoFrameFormat::Format_RGBA8888, 4, {0, 1, 2}, 0},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(QVideoFrameFormat::pixelFormatToString(layout.format).toStdString());
        const QVideoFrame frame = frameOf(code, layout);
        // ASSERT: an invalid frame from a failed map would only show up as an empty decode.
        ASSERT_TRUE(frame.isValid());
        EXPECT_EQ(decodeQr(frame), cyrillic);
    }
}

TEST(QrScanner, ReportsOnlyTheFirstCode) {
    QVideoSink sink;
    QrScanner scanner;
    // Frames set on this sink reach the scanner; the test uses it as the camera.
    scanner.setVideoSink(&sink);
    std::vector<QString> texts;
    QObject::connect(&scanner, &QrScanner::detected,
                     [&texts](const QString& text) { texts.push_back(text); });

    sink.setVideoFrame(nv12Frame(qrImage(QStringLiteral("первый"))));
    // detected arrives through the event loop, so the loop is spun until the first text comes.
    ASSERT_TRUE(processUntil([&] { return !texts.empty(); }));
    EXPECT_TRUE(scanner.found());

    // Once found, a second code is not even handed to the decoder.
    sink.setVideoFrame(nv12Frame(qrImage(QStringLiteral("второй"))));
    // decoding() false right after the new frame shows that the frame was never handed on, not
    // that it was decoded and ignored.
    EXPECT_FALSE(scanner.decoding());
    EXPECT_EQ(texts, std::vector<QString>{QStringLiteral("первый")});
}

TEST(QrScanner, DropsFramesWhileDecodingAndKeepsLookingAfterEmptyOnes) {
    // A semaphore with no permits: the decoder blocks in acquire until the test releases it, which
    // keeps frame 1 in the decoder.
    QSemaphore gate;
    // decodedWidths is written on the decoding thread and read by the test, hence the lock.
    std::mutex mutex;
    std::vector<int> decodedWidths;
    // Records each decoded frame's width and returns text only for width 4, so the recorded widths
    // show which frames reached the decoder.
    QrScanner scanner([&](const QVideoFrame& frame) {
        gate.acquire();
        const std::lock_guard lock(mutex);
        decodedWidths.push_back(frame.width());
        return frame.width() == 4 ? QStringLiteral("код") : QString();
    });
    std::vector<QString> texts;
    QObject::connect(&scanner, &QrScanner::detected,
                     [&texts](const QString& text) { texts.push_back(text); });
    const auto frameOfWidth = [](int width) {
        return QVideoFrame(QVideoFrameFormat(QSize(width, 2), QVideoFrameFormat::Format_Y8));
    };
    const auto decoded = [&] {
        const std::lock_guard lock(mutex);
        return decodedWidths;
    };

    scanner.submit(frameOfWidth(1));
    EXPECT_TRUE(scanner.decoding());
    // The decoder is held on the first frame: these two must be dropped, not queued.
    scanner.submit(frameOfWidth(2));
    scanner.submit(frameOfWidth(3));
    // Ten permits, more than the two decodes here use, so no later decode blocks.
    gate.release(10);
    ASSERT_TRUE(processUntil([&] { return !scanner.decoding(); }));

    scanner.submit(frameOfWidth(4));
    ASSERT_TRUE(processUntil([&] { return !texts.empty(); }));
    // Widths 2 and 3 arrived while frame 1 was held and were dropped. Frame 1's empty result kept
    // the scanner looking, so frame 4 was decoded.
    EXPECT_EQ(decoded(), (std::vector<int>{1, 4}));
    EXPECT_EQ(texts, std::vector<QString>{QStringLiteral("код")});
}

} // namespace
} // namespace lumivane
