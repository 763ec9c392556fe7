import QtQuick
import QtQuick.Controls

// A label that shows `tip` as a tooltip while hovered, when there is one.
Label {
    id: label

    property string tip: ""

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && tip.length > 0
    ToolTip.text: tip
}
