import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A small round button with a glyph; its tooltip is also its accessible name.
ToolButton {
    id: control

    property string glyph: ""
    property string tip: ""

    text: glyph
    font.pixelSize: 18
    implicitWidth: 40
    implicitHeight: 40
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    background: ControlHighlight { control: control }
    ToolTip.visible: (hovered || visualFocus) && tip.length > 0
    ToolTip.text: tip
    ToolTip.delay: 400
    Accessible.name: tip
    Accessible.role: Accessible.Button
}
