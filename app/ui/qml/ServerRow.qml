import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// One server of an expanded card.
Item {
    id: row

    required property HomeViewModel view
    required property int subscription
    required property int node
    required property string rowKey
    required property string name
    required property bool chosen
    required property bool selected
    required property bool serverEnabled
    required property string latencyText
    required property string latencyTooltip
    required property bool last

    objectName: rowKey
    // Space below the card's last row, before the next card.
    readonly property real gap: last ? 12 : 0
    implicitHeight: 48 + gap

    CardFrame {
        anchors.fill: parent
        anchors.bottomMargin: row.gap
        last: row.last
        selected: row.selected
    }

    ItemDelegate {
        id: tap
        objectName: "server-tap"
        // Reached by Tab like every other control (item delegates take no focus by default).
        focusPolicy: Qt.StrongFocus
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.bottomMargin: row.last ? 8 + row.gap : 0
        enabled: row.serverEnabled
        highlighted: row.chosen
        Accessible.name: row.name
        background: Rectangle {
            radius: Theme.radiusSegment
            color: row.chosen ? Theme.chosenRow
                              : (tap.hovered ? Theme.rowHover : Theme.none)
            border.width: tap.visualFocus ? Theme.focusRing : 0
            border.color: Qt.lighter(tap.Material.accent, 1.5)
        }
        onClicked: row.view.selectServer(row.subscription, row.node)

        contentItem: RowLayout {
            spacing: 10
            opacity: tap.enabled ? 1 : 0.5
            RadioMark { checked: row.chosen }
            ElidedLabel {
                objectName: "server-name"
                Layout.fillWidth: true
                text: row.name
            }
            TipLabel {
                text: row.latencyText
                tip: row.latencyTooltip
                visible: text.length > 0
                color: Theme.textMuted
            }
            Label {
                text: "\u2713"
                visible: row.chosen
                color: Material.accent
                font.pixelSize: Theme.fontEmphasis
            }
        }
    }
}
