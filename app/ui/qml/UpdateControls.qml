import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The settings sheet's update row: the check button (a spinner while it runs), the sentence
// about the last check, and the offer's action when there is one.
ColumnLayout {
    id: controls

    required property UpdatesViewModel updates

    spacing: 4

    FlatButton {
        id: check
        objectName: "update-check"
        text: controls.updates.checkButton
        enabled: !controls.updates.checking
        leftPadding: 40
        Material.foreground: Material.accent
        onClicked: controls.updates.check()
        UpdateIcon {
            anchors.verticalCenter: parent.verticalCenter
            x: 12
            width: 18
            height: 18
            visible: !controls.updates.checking
            color: check.Material.accent
        }
        BusyIndicator {
            objectName: "update-check-spinner"
            anchors.verticalCenter: parent.verticalCenter
            x: 8
            width: 26
            height: 26
            // Only while the sheet is open: an indicator that stops where no frame is drawn
            // starts a fade that never ends, and its timer then wakes the idle app every frame.
            running: controls.updates.checking && controls.visible
            visible: running
        }
    }
    Label {
        Layout.fillWidth: true
        visible: text.length > 0
        text: controls.updates.status
        wrapMode: Text.WordWrap
        color: Theme.textMuted
        font.pixelSize: Theme.fontNote
    }
    FlatButton {
        objectName: "update-open"
        visible: controls.updates.offerVisible
        text: controls.updates.actionButton
        Material.foreground: Material.accent
        onClicked: controls.updates.open()
    }
}
