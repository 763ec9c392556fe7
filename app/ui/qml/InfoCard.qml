import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// A rounded message card of the home list.
Pane {
    id: box

    property color tint: Theme.card
    property color edge: Theme.cardEdge
    default property alias content: column.data

    padding: Theme.pagePadding
    background: Rectangle { radius: Theme.radiusCard; color: box.tint; border.color: box.edge }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8
    }
}
