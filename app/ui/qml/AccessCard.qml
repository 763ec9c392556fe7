import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The account's access on the home list: what keeps it from working and what the user can do
// about it (read it again, choose a tariff, move to WireGuard).
InfoCard {
    id: card

    property string message
    property bool chooseTariff: false
    property bool useWireGuard: false
    property bool busy: false

    signal refreshClicked()
    signal chooseTariffClicked()
    signal useWireGuardClicked()

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Label {
            Layout.fillWidth: true
            text: ScreenTexts.accessTitle
            font.pixelSize: Theme.fontEmphasis
            font.weight: Font.DemiBold
        }
        IconButton {
            objectName: "account-refresh"
            glyph: "\u21BB"
            tip: ScreenTexts.refreshAccess
            enabled: !card.busy
            onClicked: card.refreshClicked()
        }
    }
    Label {
        objectName: "access-message"
        Layout.fillWidth: true
        text: card.message
        wrapMode: Text.WordWrap
    }
    AccentButton {
        objectName: "account-primary-action"
        Layout.fillWidth: true
        visible: card.useWireGuard || card.chooseTariff
        text: card.useWireGuard ? ScreenTexts.useWireGuard : ScreenTexts.chooseTariff
        enabled: !card.busy
        onClicked: card.useWireGuard ? card.useWireGuardClicked() : card.chooseTariffClicked()
    }
    FlatButton {
        objectName: "account-choose-tariff"
        visible: card.useWireGuard && card.chooseTariff
        text: ScreenTexts.chooseTariff
        enabled: !card.busy
        onClicked: card.chooseTariffClicked()
    }
    Label {
        Layout.fillWidth: true
        text: ScreenTexts.ownServersKeepWorking
        color: Theme.textMuted
        font.pixelSize: Theme.fontSmall
        wrapMode: Text.WordWrap
    }
}
