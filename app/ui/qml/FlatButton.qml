import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A text button without a fill: dialog choices and links. Its highlight is drawn by
// ControlHighlight, which both renderers draw on the control.
Button {
    id: control

    property real radius: 8
    property color outline: "transparent"

    flat: true
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    background: ControlHighlight {
        control: control
        implicitWidth: 64
        implicitHeight: 40
        radius: control.radius
        outline: control.outline
    }
}
