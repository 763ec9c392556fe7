import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lumivane

// The filled button of a screen's main action. Drawn in plain rectangles: the style's shadow and
// ripple are effects the software renderer (machines without a GPU) cannot draw on the button.
Button {
    id: control

    highlighted: true
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Material.elevation: 0
    background: ControlHighlight {
        control: control
        implicitWidth: 64
        implicitHeight: 40
        radius: Theme.radiusControl
        fill: control.enabled ? control.Material.accent : Theme.disabledFill
    }
}
