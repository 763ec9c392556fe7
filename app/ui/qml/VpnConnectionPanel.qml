import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The power button beside the connection title and subtitle.
Pane {
    id: panel

    property alias powerButton: buttonSlot.data
    property string title: ""
    property string subtitle: ""
    property bool error: false
    // The subtitle takes a click, reported by `subtitleClicked`.
    property bool subtitleClickable: false
    signal subtitleClicked()

    objectName: "vless-connection-panel"
    padding: Theme.pagePadding
    Material.elevation: 0
    Material.background: Theme.card
    background: Rectangle { color: Theme.card; radius: Theme.radiusPanel; border.color: Theme.cardEdge }

    RowLayout {
        anchors.fill: parent
        spacing: 12

        Item {
            id: buttonSlot
            Layout.preferredWidth: 76
            Layout.preferredHeight: 76
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            ElidedLabel {
                Layout.fillWidth: true
                text: panel.title
                font.pointSize: Theme.panelTitlePoints
                font.weight: Font.DemiBold
                Accessible.name: text
            }
            ElidedLabel {
                Layout.fillWidth: true
                text: panel.subtitle
                font.pointSize: Theme.panelSubtitlePoints
                color: panel.error ? Material.color(Material.Red, Material.Shade300) : Theme.textMuted
                visible: text.length > 0
                MouseArea {
                    anchors.fill: parent
                    enabled: panel.subtitleClickable
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: panel.subtitleClicked()
                }
            }
        }
    }
}
