import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// Whether the system lets the WireGuard tunnel run: a tick box with the title and the status
// line, then either the ready line or the instruction, a hint and the button that asks the
// system (or opens its settings), and a divider. Every text comes from the card's view model.
ColumnLayout {
    id: card

    // The card's view model; null draws an empty card.
    property var model: null

    objectName: "permission-card"
    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        Rectangle {
            objectName: "permission-tick"
            readonly property bool ticked: card.model ? card.model.enabled : false
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            implicitWidth: 22
            implicitHeight: 22
            radius: 5
            color: ticked ? Theme.granted : Theme.none
            border.width: 2
            border.color: ticked ? Theme.granted : Theme.textFaint
            Label {
                anchors.centerIn: parent
                visible: parent.ticked
                text: "✓"
                color: Theme.onAccent
                font.pixelSize: 15
                font.weight: Font.Bold
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "permission-title"
                Layout.fillWidth: true
                text: card.model ? card.model.title : ""
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.fontEmphasis
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "permission-status"
                Layout.fillWidth: true
                text: card.model ? card.model.status : ""
                wrapMode: Text.WordWrap
                color: card.model && card.model.enabled ? Theme.granted : Theme.textMuted
                font.pixelSize: Theme.fontNote
            }
        }
    }

    Label {
        objectName: "permission-guidance"
        Layout.fillWidth: true
        text: card.model ? card.model.guidance : ""
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.fontNote
    }

    Label {
        objectName: "permission-message"
        Layout.fillWidth: true
        visible: text.length > 0
        text: card.model ? card.model.message : ""
        wrapMode: Text.WordWrap
        color: Theme.warning
        font.pixelSize: Theme.fontNote
    }

    AccentButton {
        objectName: "permission-button"
        visible: card.model ? card.model.buttonVisible : false
        text: card.model ? card.model.buttonLabel : ""
        enabled: card.model ? card.model.buttonEnabled : false
        onClicked: card.model.press()
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 4
        implicitHeight: 1
        color: Theme.divider
    }
}
