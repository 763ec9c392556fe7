import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lumivane

// A text button without a fill: dialog choices and links. Its highlight is drawn by
// ControlHighlight, which both renderers draw on the control.
Button {
    id: control

    property real radius: Theme.radiusControl
    property color outline: Theme.none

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
