#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumivane::test {

// Stands in for the scan page's camera: the page gives it the live view's video output, and the
// test shows pictures through it, so no camera or media pipeline runs in a test.
class TestVideoFeed : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* videoOutput READ videoOutput WRITE setVideoOutput NOTIFY videoOutputChanged)

public:
    using QObject::QObject;

    QObject* videoOutput() const { return output_; }
    void setVideoOutput(QObject* output);

    // Shows one camera frame (NV12, as cameras deliver) with a QR code of `text`; false when
    // there is no video output to show it in.
    Q_INVOKABLE bool showQrCode(const QString& text);

Q_SIGNALS:
    void videoOutputChanged();

private:
    QPointer<QObject> output_;
};

} // namespace lumivane::test
