import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A rounded message card of the home list.
Pane {
    id: box

    property color tint: "#161B27"
    property color edge: "#232A3A"
    default property alias content: column.data

    padding: 16
    background: Rectangle { radius: 16; color: box.tint; border.color: box.edge }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8
    }
}
