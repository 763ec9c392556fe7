import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The settings sheet's version line with the licences button.
ColumnLayout {
    id: section

    required property UpdatesViewModel updates
    signal licensesRequested()

    spacing: 4

    FlatButton {
        objectName: "licenses-button"
        text: section.updates.licensesButton
        Material.foreground: Material.accent
        onClicked: section.licensesRequested()
    }
    Label {
        objectName: "version-line"
        Layout.fillWidth: true
        text: section.updates.versionLine
        color: Theme.textFaint
        font.pixelSize: Theme.fontSmall
    }
}
