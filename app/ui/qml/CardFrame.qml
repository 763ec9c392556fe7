import QtQuick
import QtQuick.Controls.Material
import Lumivane

// The background of one row of a subscription card. A card spans several list rows; each row
// draws its slice of one rounded frame, so the frame looks whole while rows stay virtualised.
Item {
    id: frame

    property bool first: false
    property bool last: false
    property bool selected: false
    property color accent: Material.accent

    clip: true

    Rectangle {
        x: 0
        width: frame.width
        y: frame.first ? 0 : -24
        height: frame.height + (frame.first ? 0 : 24) + (frame.last ? 0 : 24)
        radius: Theme.radiusCard
        color: frame.selected ? Theme.cardSelected : Theme.card
        border.width: frame.selected ? 1.5 : 1
        border.color: frame.selected ? frame.accent : Theme.cardEdge
    }
}
