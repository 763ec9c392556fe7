import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// One server of an expanded card, or the line saying the card has none.
Item {
    id: row

    required property var view
    required property int subscription
    required property int node
    required property string rowKey
    required property var values
    property bool placeholder: false

    objectName: rowKey
    // Space below the card's last row, before the next card.
    readonly property real gap: values.last ? 12 : 0
    implicitHeight: (placeholder ? 52 : 48) + gap

    CardFrame {
        anchors.fill: parent
        anchors.bottomMargin: row.gap
        last: row.values.last
        selected: row.values.selected
    }

    ItemDelegate {
        id: tap
        objectName: "server-tap"
        // Reached by Tab like every other control (item delegates take no focus by default).
        focusPolicy: Qt.StrongFocus
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.bottomMargin: row.values.last ? 8 + row.gap : 0
        visible: !row.placeholder
        enabled: row.values.enabled === true
        highlighted: row.values.chosen === true
        Accessible.name: row.values.name || ""
        background: Rectangle {
            radius: 10
            color: row.values.chosen ? Qt.rgba(0.24, 0.48, 0.96, 0.16)
                                     : (tap.hovered ? "#1F2638" : "transparent")
            border.width: tap.visualFocus ? 2 : 0
            border.color: Qt.lighter(tap.Material.accent, 1.5)
        }
        onClicked: row.view.selectServer(row.subscription, row.node)

        contentItem: RowLayout {
            spacing: 10
            opacity: tap.enabled ? 1 : 0.5
            RadioMark { checked: row.values.chosen === true }
            ElidedLabel {
                objectName: "server-name"
                Layout.fillWidth: true
                text: row.values.name || ""
            }
            Label {
                text: row.values.latencyText || ""
                visible: text.length > 0
                color: "#9AA3B5"
                ToolTip.visible: latencyHover.hovered && (row.values.latencyTooltip || "").length > 0
                ToolTip.text: row.values.latencyTooltip || ""
                HoverHandler { id: latencyHover }
            }
            Label {
                text: "\u2713"
                visible: row.values.chosen === true
                color: Material.accent
                font.pixelSize: 16
            }
        }
    }

    Label {
        visible: row.placeholder
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -row.gap / 2
        text: row.values.text || ""
        color: "#9AA3B5"
    }
}
