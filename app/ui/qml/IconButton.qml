import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lumivane

// A small round button with a glyph; its tooltip is also its accessible name.
ToolButton {
    id: control

    property string glyph: ""
    property string tip: ""

    text: glyph
    font.pixelSize: Theme.fontSection
    implicitWidth: Theme.controlSize
    implicitHeight: Theme.controlSize
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    background: ControlHighlight { control: control }
    ToolTip.visible: (hovered || visualFocus) && tip.length > 0
    ToolTip.text: tip
    ToolTip.delay: Theme.tooltipDelayMs
    Accessible.name: tip
    Accessible.role: Accessible.Button
}
