import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// A line at the bottom of the window, above any sheet or dialog, for a message the person would
// otherwise not see there. It leaves the focus and the keys where they are, and goes by itself.
Popup {
    id: line

    property string text: ""
    property int showMs: Theme.noticeMs

    function show(message) {
        text = message;
        open();
        hideTimer.restart();
    }

    width: Math.min(parent ? parent.width - 32 : 400, 560)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height - 16 : 0
    z: 100
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    padding: 12
    leftPadding: 16
    background: Rectangle { radius: Theme.radiusMedium; color: Theme.notice; border.color: Theme.handle }

    // Made with the first message: most runs show none, and the selectable text brings a text
    // document of its own.
    contentItem: Loader {
        active: line.text.length > 0
        // The row reaches the popup's id across the component's edge, which the linter of Qt
        // 6.4 cannot follow.
        // qmllint disable unqualified
        sourceComponent: RowLayout {
            spacing: 8
            // Selectable, so an address it gives can be copied.
            TextEdit {
                objectName: "notice-text"
                Layout.fillWidth: true
                text: line.text
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Theme.textStrong
                selectionColor: Material.accent
                font: line.font
            }
            IconButton {
                glyph: "\u2715"
                font.pixelSize: Theme.fontSmallGlyph
                tip: ScreenTexts.hide
                onClicked: line.close()
            }
        }
        // qmllint enable unqualified
    }

    Timer {
        id: hideTimer
        interval: line.showMs
        onTriggered: line.close()
    }
}
