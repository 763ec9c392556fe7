import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// One tariff of the tariff page: its title, what VLESS and WireGuard give, and the button to its
// payment page (or why there is none). Tariffs with WireGuard have a highlighted edge.
Pane {
    id: card

    required property var offer
    required property string payLabel
    property bool busy: false

    signal openRequested(string address)

    padding: Theme.pagePadding
    background: Rectangle {
        radius: Theme.radiusCard
        color: Theme.card
        border.width: card.offer.highlighted ? 2 : 1
        border.color: card.offer.highlighted ? card.Material.accent : Theme.cardEdge
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 6

        Label {
            objectName: "tariff-title"
            Layout.fillWidth: true
            text: card.offer.title
            font.pixelSize: Theme.fontCardTitle
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.fillWidth: true
            text: card.offer.vless
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.fillWidth: true
            text: card.offer.networks
            color: Theme.textMuted
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.fillWidth: true
            visible: card.offer.wireGuard !== ""
            text: card.offer.wireGuard
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.fillWidth: true
            visible: card.offer.locations !== ""
            text: card.offer.locations
            color: Theme.textMuted
            font.pixelSize: Theme.fontNote
            wrapMode: Text.WordWrap
        }
        Label {
            objectName: "tariff-no-payment"
            Layout.fillWidth: true
            visible: card.offer.payUri === ""
            text: card.offer.noPayment
            color: Theme.warning
            wrapMode: Text.WordWrap
        }
        AccentButton {
            objectName: "tariff-pay"
            Layout.fillWidth: true
            Layout.topMargin: 6
            visible: card.offer.payUri !== ""
            enabled: !card.busy
            text: card.payLabel
            onClicked: card.openRequested(card.offer.payUri)
        }
    }
}
