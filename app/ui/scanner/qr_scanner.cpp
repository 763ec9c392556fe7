#include "ui/scanner/qr_scanner.h"

#include "ui/scanner/qr_decoder.h"

namespace lumivane {

QrScanner::QrScanner(QObject* parent)
    : QrScanner([](const QVideoFrame& frame) { return decodeQr(frame); }, parent) {}

QrScanner::QrScanner(Decoder decoder, QObject* parent)
    : QObject(parent), decoder_(std::move(decoder)) {
    workers_.setMaxThreadCount(1);
}

QrScanner::~QrScanner() {
    // The worker reads this object's decoder; let a running decode end first.
    workers_.waitForDone();
}

void QrScanner::setVideoSink(QVideoSink* sink) {
    if (sink_ == sink)
        return;
    disconnect(sinkConnection_);
    sink_ = sink;
    if (sink_)
        sinkConnection_ = connect(sink_, &QVideoSink::videoFrameChanged, this, &QrScanner::submit);
    Q_EMIT videoSinkChanged();
}

void QrScanner::submit(const QVideoFrame& frame) {
    if (found_ || decoding_ || !frame.isValid())
        return;
    decoding_ = true;
    workers_.start([this, frame] {
        QString text;
        try {
            text = decoder_(frame);
        } catch (...) {
            // A frame the decoder chokes on is just a frame without a code.
        }
        // Queued to this object: if it is destroyed first, the call is discarded with it.
        QMetaObject::invokeMethod(
            this, [this, text] { finishDecoding(text); }, Qt::QueuedConnection);
    });
}

void QrScanner::finishDecoding(const QString& text) {
    decoding_ = false;
    if (found_ || text.isEmpty())
        return;
    found_ = true;
    Q_EMIT foundChanged();
    Q_EMIT detected(text);
}

} // namespace lumivane
