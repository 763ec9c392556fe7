import QtQuick
import QtQuick.Controls.Material
import Lumivane

// A radio mark that only shows a choice; the row around it takes the tap.
Rectangle {
    property bool checked: false

    implicitWidth: 18
    implicitHeight: 18
    radius: 9
    color: Theme.none
    border.width: 2
    border.color: checked ? Material.accent : Theme.inactive

    Rectangle {
        anchors.centerIn: parent
        width: 8
        height: 8
        radius: 4
        color: Material.accent
        visible: parent.checked
    }
}
