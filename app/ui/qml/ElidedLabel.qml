import QtQuick
import QtQuick.Controls
import Lumivane

// A one-line label cut with an ellipsis; hovering a cut text shows the whole of it.
Label {
    id: label

    elide: Text.ElideRight
    maximumLineCount: 1
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && truncated
    ToolTip.text: text
    ToolTip.delay: Theme.labelTooltipDelayMs
}
