import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// One device in "Мои устройства": its name, when it signed in (or "Это устройство"), and the
// button that signs it out, or a spinner while that runs.
RowLayout {
    id: row

    required property var modelData
    property string revokeTooltip
    signal revokeClicked(string id)

    objectName: modelData.key
    spacing: 8

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Label {
            Layout.fillWidth: true
            text: row.modelData.title
            elide: Text.ElideRight
        }
        Label {
            Layout.fillWidth: true
            text: row.modelData.subtitle
            color: Theme.textMuted
            font.pixelSize: Theme.fontNote
        }
    }
    BusyIndicator {
        visible: row.modelData.revoking
        running: visible
        implicitWidth: Theme.controlSize
        implicitHeight: Theme.controlSize
    }
    IconButton {
        visible: !row.modelData.current && !row.modelData.revoking
        glyph: "\u2715"
        tip: row.revokeTooltip
        onClicked: row.revokeClicked(row.modelData.id)
    }
}
