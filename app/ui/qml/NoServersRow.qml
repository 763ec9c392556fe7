import QtQuick
import QtQuick.Controls
import Lumivane

// The line of an expanded card that has no servers.
Item {
    id: row

    required property string text
    required property bool selected
    required property bool last

    // Space below the card's last row, before the next card.
    readonly property real gap: last ? 12 : 0
    implicitHeight: 52 + gap

    CardFrame {
        anchors.fill: parent
        anchors.bottomMargin: row.gap
        last: row.last
        selected: row.selected
    }

    Label {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -row.gap / 2
        text: row.text
        color: Theme.textMuted
    }
}
