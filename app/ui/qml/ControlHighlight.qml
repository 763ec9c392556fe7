import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Material
import Lumivane

// The hover, press and keyboard-focus look of a control, in plain rectangles. The style's ripple
// cannot be used: the software renderer (machines without a GPU) draws it at the window's corner
// instead of on the control.
Rectangle {
    id: highlight

    required property T.AbstractButton control
    property color accent: Material.accent
    // A fill under the state tint and an outline, for buttons that have them.
    property color fill: Theme.none
    property color outline: Theme.none

    readonly property bool focusRing: control.visualFocus

    implicitWidth: Theme.controlSize
    implicitHeight: Theme.controlSize
    radius: height / 2
    color: fill
    border.width: focusRing ? Theme.focusRing : (outline.a > 0 ? 1 : 0)
    border.color: focusRing ? Qt.lighter(accent, 1.5) : outline

    Rectangle {
        anchors.fill: parent
        anchors.margins: highlight.border.width
        radius: Math.max(0, highlight.radius - highlight.border.width)
        visible: highlight.control.enabled
        color: highlight.control.down ? Theme.pressTint
             : highlight.control.hovered ? Theme.hoverTint : Theme.none
    }
}
