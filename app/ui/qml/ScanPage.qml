import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtMultimedia
import Lumivane
import Lumivane.Scanner

// The QR scanner over the whole window. The first code with text closes the page and hands the
// text on, once; closing it any other way hands on nothing. Camera and decoder errors are not
// shown: the picture simply keeps looking for a code. The opener sets the parent, normally the
// window's overlay, which the page then covers.
Popup {
    id: page

    // Set once a text has been handed on; everything after that only closes the page.
    property bool returned: false
    // The camera part is built only while a camera is listed and the page is showing.
    property bool cameraAvailable: devices.videoInputs.length > 0
    // Where the picture comes from: the default camera. Built with the live view, it is given
    // the view's `videoOutput` to show its frames in; tests give a feed of their own, so no
    // camera pipeline runs for them.
    property Component videoFeed: cameraFeed

    signal finished(string text)
    signal cancelled()

    function finishWith(text) {
        if (page.returned || text.length === 0)
            return;
        page.returned = true;
        page.finished(text);
        page.close();
    }

    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    Overlay.modal: Rectangle { color: Theme.window }
    background: Rectangle { color: Theme.window }

    MediaDevices { id: devices }

    onClosed: {
        if (!page.returned)
            page.cancelled();
    }

    // The page's content is built with the page rather than deferred: it names its parts by id.
    // qmllint disable deferred-property-id
    contentItem: Item {
        Loader {
            objectName: "scan-camera"
            anchors.fill: parent
            active: page.cameraAvailable && page.visible
            sourceComponent: cameraView
        }

        ColumnLayout {
            objectName: "scan-no-camera"
            visible: !page.cameraAvailable
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 264)
            spacing: 12

            Canvas {
                id: cameraOff
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 8
                implicitWidth: 72
                implicitHeight: 72
                // A camera crossed out.
                onPaint: {
                    const ctx = getContext("2d");
                    ctx.reset();
                    ctx.strokeStyle = Theme.textMuted;
                    ctx.lineWidth = 3;
                    ctx.lineJoin = "round";
                    ctx.lineCap = "round";
                    ctx.beginPath();
                    ctx.moveTo(10, 24);
                    ctx.lineTo(24, 24);
                    ctx.lineTo(29, 16);
                    ctx.lineTo(43, 16);
                    ctx.lineTo(48, 24);
                    ctx.lineTo(62, 24);
                    ctx.lineTo(62, 56);
                    ctx.lineTo(10, 56);
                    ctx.closePath();
                    ctx.stroke();
                    ctx.beginPath();
                    ctx.arc(36, 40, 10, 0, 2 * Math.PI);
                    ctx.stroke();
                    ctx.strokeStyle = Theme.error;
                    ctx.beginPath();
                    ctx.moveTo(8, 8);
                    ctx.lineTo(64, 64);
                    ctx.stroke();
                }
            }
            Label {
                Layout.fillWidth: true
                text: ScreenTexts.noCameraTitle
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.fontDialogTitle
                font.weight: Font.DemiBold
            }
            Label {
                Layout.fillWidth: true
                text: ScreenTexts.noCameraText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: Theme.textMuted
                font.pixelSize: Theme.fontBody
            }
        }

        // The title bar sits over the picture, shaded so it stays readable on a bright scene.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: bar.implicitHeight + 24
            gradient: Gradient {
                GradientStop { position: 0.0; color: Theme.scanBar }
                GradientStop { position: 1.0; color: page.cameraAvailable ? Theme.scanBarClear : Theme.scanBar }
            }

            RowLayout {
                id: bar
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.topMargin: 12
                anchors.leftMargin: 8
                anchors.rightMargin: 16
                spacing: 8

                IconButton {
                    objectName: "scan-close"
                    glyph: "\u2715"
                    font.pixelSize: Theme.fontSection
                    tip: ScreenTexts.close
                    onClicked: page.close()
                }
                Label {
                    Layout.fillWidth: true
                    text: ScreenTexts.scanTitle
                    font.pixelSize: Theme.fontWindowTitle
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                }
            }
        }
    }
    // qmllint enable deferred-property-id

    // The camera and the live view are created in this file's context and reach its ids, which
    // Qt 6.4's qmllint cannot follow across a component's edge.
    // qmllint disable unqualified
    Component {
        id: cameraFeed

        CaptureSession {
            // Started only with a device to start: a camera pipeline with no device behind it
            // can wait forever.
            camera: Camera {
                cameraDevice: devices.defaultVideoInput
                active: devices.videoInputs.length > 0
            }
        }
    }

    Component {
        id: cameraView

        Item {
            id: liveView

            readonly property alias scanner: scanner
            // Owned by the view: it ends with it.
            property QtObject feed: null

            Component.onCompleted: {
                if (page.videoFeed)
                    liveView.feed = page.videoFeed.createObject(liveView, { videoOutput: output });
            }

            VideoOutput {
                id: output
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectCrop
            }
            QrScanner {
                id: scanner
                videoSink: output.videoSink
                onDetected: (text) => page.finishWith(text)
            }
            // Where to hold the code; the whole picture is scanned regardless.
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(parent.width, parent.height) * 0.62
                height: width
                radius: 24
                color: Theme.none
                border.color: Theme.scanFrame
                border.width: 3
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 32
                width: Math.min(parent.width - 48, 360)
                text: ScreenTexts.scanHint
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.fontBody
                background: Rectangle { radius: Theme.radiusMedium; color: Theme.scanCaption }
                padding: 10
            }
        }
    }
    // qmllint enable unqualified
}
