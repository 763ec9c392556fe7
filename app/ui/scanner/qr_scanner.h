#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace lumivane {

// Watches a camera's video sink and reports the first QR code text it sees, once.
// Frames are decoded on a worker thread, one at a time: frames that arrive while one is being
// decoded are dropped rather than queued, so a slow decoder never builds a backlog of frames.
// Frames that cannot be read or hold no code are ignored.
class QrScanner : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
    Q_PROPERTY(bool found READ found NOTIFY foundChanged)

public:
    using Decoder = std::function<QString(const QVideoFrame&)>;

    explicit QrScanner(QObject* parent = nullptr);
    // `decoder` runs on the worker thread; an empty answer means "no code in this frame".
    explicit QrScanner(Decoder decoder, QObject* parent = nullptr);
    ~QrScanner() override;

    QVideoSink* videoSink() const { return sink_; }
    void setVideoSink(QVideoSink* sink);

    // Set once a text has been reported; later frames are not even decoded.
    bool found() const { return found_; }
    // A frame is on the worker thread.
    bool decoding() const { return decoding_; }

    // Offers one frame; the sink's frames arrive here.
    void submit(const QVideoFrame& frame);

Q_SIGNALS:
    void detected(const QString& text);
    void videoSinkChanged();
    void foundChanged();

private:
    void finishDecoding(const QString& text);

    const Decoder decoder_;
    QPointer<QVideoSink> sink_;
    QMetaObject::Connection sinkConnection_;
    bool decoding_ = false;
    bool found_ = false;
    // Last member: destroyed first, so its wait for a running decode ends before the rest goes.
    QThreadPool workers_;
};

} // namespace lumivane
