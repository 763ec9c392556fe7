import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lumivane

// One segment of the tab switch, with a highlight both renderers draw on the segment.
TabButton {
    id: control

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    background: ControlHighlight {
        control: control
        implicitHeight: 40
        radius: Theme.radiusSegment
    }
}
