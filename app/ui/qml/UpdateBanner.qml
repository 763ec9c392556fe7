import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The home list's card about a new release: what it is, how to install it, and the two choices.
InfoCard {
    id: banner

    required property UpdatesViewModel updates

    visible: banner.updates !== null && banner.updates.offerVisible

    Label {
        Layout.fillWidth: true
        text: banner.updates ? banner.updates.title : ""
        font.weight: Font.Bold
        font.pixelSize: Theme.fontEmphasis
        wrapMode: Text.WordWrap
    }
    Label {
        Layout.fillWidth: true
        text: banner.updates ? banner.updates.offerLabel : ""
        font.pixelSize: Theme.fontBody
    }
    Label {
        Layout.fillWidth: true
        text: banner.updates ? banner.updates.bannerHint : ""
        wrapMode: Text.WordWrap
        color: Theme.textMuted
        font.pixelSize: Theme.fontNote
    }
    Flow {
        Layout.fillWidth: true
        spacing: 8
        AccentButton {
            id: download
            objectName: "update-banner-open"
            text: banner.updates ? banner.updates.actionButton : ""
            leftPadding: 40
            onClicked: banner.updates.open()
            UpdateIcon {
                anchors.verticalCenter: parent.verticalCenter
                x: 14
                width: 18
                height: 18
                color: Theme.icon
            }
        }
        FlatButton {
            objectName: "update-banner-later"
            text: banner.updates ? banner.updates.laterButton : ""
            onClicked: banner.updates.later()
        }
    }
}
