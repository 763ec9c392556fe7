import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// One WireGuard profile: a radio mark, its name, status lines and an info button. Tapping the
// card selects it; the info button opens its details.
ItemDelegate {
    id: card

    required property var profile
    property bool busy: false
    signal details()

    objectName: "wireguard-card-" + profile.pageId
    enabled: !busy && profile.available
    opacity: profile.dimmed ? 0.42 : 1
    padding: 14
    hoverEnabled: true
    background: Rectangle {
        radius: Theme.radiusCard
        color: card.profile.selected ? Theme.cardSelected : (card.hovered ? Theme.rowHover : Theme.card)
        border.width: card.profile.selected ? 1.5 : 1
        border.color: card.profile.selected ? card.Material.accent : Theme.cardEdge
    }
    signal clickedSelect(string pageId)
    onClicked: card.clickedSelect(card.profile.pageId)

    contentItem: RowLayout {
        spacing: 12
        RadioMark {
            checked: card.profile.selected
            Layout.alignment: Qt.AlignTop
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: card.profile.title
                elide: Text.ElideRight
                font.pixelSize: Theme.fontCardTitle
                font.weight: Font.DemiBold
            }
            Label {
                Layout.fillWidth: true
                text: card.profile.detail.length > 0 ? card.profile.status + "\n" + card.profile.detail
                                                     : card.profile.status
                wrapMode: Text.WordWrap
                maximumLineCount: card.profile.local ? 2 : 4
                elide: Text.ElideRight
                color: Theme.textMuted
                font.pixelSize: Theme.fontNote
            }
        }
        IconButton {
            objectName: "wireguard-card-info-" + card.profile.pageId
            glyph: "i"
            tip: "Подробнее о конфигурации"
            enabled: true
            onClicked: card.details()
        }
    }
}
