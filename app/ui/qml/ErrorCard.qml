import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The error message of the home list: up to four lines, then an ellipsis, and a button that
// hides it.
InfoCard {
    id: card

    property string text
    signal dismissed()

    tint: Theme.errorCard
    edge: Theme.errorEdge
    // The label sits outside a layout on purpose: a layout would fix its height at whatever it
    // measured first (one line while the card was still empty), and the ellipsis would then cut
    // every later message to that height.
    Item {
        Layout.fillWidth: true
        implicitHeight: Math.max(message.implicitHeight, hide.implicitHeight)
        Label {
            id: message
            objectName: "error-text"
            anchors.left: parent.left
            anchors.right: hide.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: card.text
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            color: Theme.error
        }
        IconButton {
            id: hide
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            glyph: "\u2715"
            font.pixelSize: Theme.fontSmallGlyph
            tip: ScreenTexts.hide
            onClicked: card.dismissed()
        }
    }
}
