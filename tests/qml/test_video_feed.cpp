/*
 * Shows a QR picture through the video sink that the set output exposes as its "videoSink"
 * property, as one NV12 frame. showQrCode() returns false when there is no output, no sink, or no
 * frame that could be mapped. setVideoOutput() signals only on a real change.
 */
#include "test_video_feed.h"

#include "support/qr_picture.h"

#include <QVariant>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <cstring>

namespace lumivane::test {
namespace {

// The grey picture as the luma plane of an NV12 frame, its chroma neutral.
QVideoFrame nv12Frame(const QImage& grey) {
    QVideoFrame frame(QVideoFrameFormat(grey.size(), QVideoFrameFormat::Format_NV12));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    // 128 is the neutral chroma value, so the frame stays grey.
    std::fill_n(frame.bits(1), frame.mappedBytes(1), uchar(128));
    // The copy goes row by row because a plane's stride can exceed the image width.
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), grey.constScanLine(y),
                    static_cast<std::size_t>(grey.width()));
    frame.unmap();
    return frame;
}

} // namespace

void TestVideoFeed::setVideoOutput(QObject* output) {
    if (output_ == output)
        return;
    output_ = output;
    Q_EMIT videoOutputChanged();
}

bool TestVideoFeed::showQrCode(const QString& text) {
    auto* sink = output_ ? output_->property("videoSink").value<QVideoSink*>() : nullptr;
    if (!sink)
        return false;
    const QVideoFrame frame = nv12Frame(qrImage(text));
    if (!frame.isValid())
        return false;
    sink->setVideoFrame(frame);
    return true;
}

} // namespace lumivane::test
