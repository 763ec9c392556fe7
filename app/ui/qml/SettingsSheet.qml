import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The settings sheet: protection and account.
Drawer {
    id: sheet

    required property HomeViewModel view
    required property QmlPresenter presenter
    // The update views: the check row and the version section.
    required property UpdatesViewModel updates
    // The WireGuard permission card (null: none); checked each time the sheet opens.
    property var permission: null
    signal licensesRequested()

    onOpened: if (permission) permission.check()

    edge: Qt.BottomEdge
    modal: true
    height: Math.min(parent.height * 0.85, body.implicitHeight + 48)
    width: parent.width
    Overlay.modal: Rectangle { color: Theme.scrim }
    background: Rectangle { color: Theme.sheet; radius: Theme.radiusPanel; Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color } }

    ScrollView {
        anchors.fill: parent
        anchors.topMargin: 8
        contentWidth: availableWidth

        ColumnLayout {
            id: body
            width: Math.min(sheet.width - 48, 720)
            x: (sheet.width - width) / 2
            spacing: 12

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                width: 36; height: 4; radius: 2
                color: Theme.handle
            }
            Label {
                text: ScreenTexts.settingsTitle
                font.pixelSize: Theme.fontDialogTitle
                font.weight: Font.DemiBold
            }
            PermissionCard {
                objectName: "settings-permission-card"
                Layout.fillWidth: true
                visible: sheet.permission !== null
                model: sheet.permission
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label { text: ScreenTexts.killSwitch; font.pixelSize: Theme.fontEmphasis; font.weight: Font.DemiBold }
                    Label {
                        Layout.fillWidth: true
                        text: sheet.view.killSwitchNote
                        wrapMode: Text.WordWrap
                        color: Theme.textMuted
                        font.pixelSize: Theme.fontNote
                    }
                }
                Switch {
                    id: killSwitch
                    objectName: "kill-switch"
                    checked: sheet.view.killSwitch
                    Accessible.name: ScreenTexts.killSwitch
                    // Drawn without the style's shadow effect, which the software renderer
                    // (machines without a GPU) cannot draw at all.
                    indicator: Item {
                        implicitWidth: 44
                        implicitHeight: 24
                        x: killSwitch.leftPadding
                        y: killSwitch.topPadding + (killSwitch.availableHeight - height) / 2
                        // The keyboard focus ring.
                        Rectangle {
                            anchors.fill: parent
                            anchors.margins: -4
                            radius: height / 2
                            color: Theme.none
                            border.width: 2
                            border.color: Qt.lighter(killSwitch.Material.accent, 1.5)
                            visible: killSwitch.visualFocus
                        }
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 4
                            x: 2
                            height: 14
                            radius: 7
                            color: killSwitch.checked ? Theme.switchTrackOn : Theme.switchTrack
                        }
                        Rectangle {
                            width: 22
                            height: 22
                            radius: 11
                            anchors.verticalCenter: parent.verticalCenter
                            x: killSwitch.checked ? parent.width - width : 0
                            color: killSwitch.checked ? killSwitch.Material.accent : Theme.knob
                            border.color: Theme.knobEdge
                            Behavior on x { NumberAnimation { duration: Theme.switchMotionMs } }
                        }
                    }
                    onToggled: {
                        sheet.view.setKillSwitch(checked);
                        // The state decides; show what it holds.
                        checked = Qt.binding(function() { return sheet.view.killSwitch; });
                    }
                }
            }
            Label {
                Layout.fillWidth: true
                text: ScreenTexts.directRequestsNote
                wrapMode: Text.WordWrap
                color: Theme.textFaint
                font.pixelSize: Theme.fontSmall
            }
            // Push notifications: how registration stands, and a check while not delivered.
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.divider }
            Label {
                objectName: "settings-push-status"
                Layout.fillWidth: true
                text: sheet.view.pushStatus
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.fontBody
            }
            FlatButton {
                objectName: "settings-push-check"
                visible: sheet.view.pushCheckVisible
                text: "Проверить уведомления"
                enabled: !sheet.view.pushBusy
                Material.foreground: Material.accent
                onClicked: sheet.view.checkPush()
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.divider }
            Label {
                Layout.fillWidth: true
                text: sheet.view.accountLine
                font.pixelSize: Theme.fontBody
            }
            FlatButton {
                objectName: "settings-devices"
                visible: sheet.view.logoutVisible
                text: sheet.view.devicesLabel
                enabled: !sheet.view.busy
                Material.foreground: Material.accent
                onClicked: {
                    sheet.close();
                    sheet.view.showDevices();
                }
            }
            FlatButton {
                objectName: "settings-logout"
                visible: sheet.view.logoutVisible
                text: sheet.view.logoutLabel
                enabled: !sheet.view.busy
                Material.foreground: Material.accent
                onClicked: {
                    sheet.close();
                    sheet.view.logout();
                }
            }
            FlatButton {
                objectName: "settings-delete-account"
                visible: sheet.view.logoutVisible
                text: sheet.view.deleteAccountLabel
                enabled: !sheet.view.busy
                Material.foreground: Theme.error
                onClicked: {
                    sheet.close();
                    sheet.view.requestDeletion();
                }
            }
            FlatButton {
                objectName: "settings-sign-in"
                visible: sheet.view.signInVisible
                text: sheet.view.settingsSignInButton
                Material.foreground: Material.accent
                onClicked: {
                    sheet.close();
                    sheet.view.signIn();
                }
            }
            FlatButton {
                objectName: "privacy-link"
                text: ScreenTexts.privacyPolicy
                Material.foreground: Material.accent
                onClicked: sheet.presenter.openPrivacyPage()
            }
            FlatButton {
                objectName: "settings-tariffs"
                visible: sheet.view.settingsTariffsVisible
                text: sheet.view.settingsTariffsLabel
                Material.foreground: Material.accent
                onClicked: {
                    sheet.close();
                    sheet.view.openTariffs();
                }
            }
            FlatButton {
                visible: sheet.view.websiteVisible
                text: ScreenTexts.website
                Material.foreground: Material.accent
                onClicked: sheet.view.openWebsite()
            }
            // Updates: the check, its result and the version with the licences.
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.divider }
            UpdateControls {
                Layout.fillWidth: true
                updates: sheet.updates
            }
            AppVersionSection {
                Layout.fillWidth: true
                updates: sheet.updates
                onLicensesRequested: sheet.licensesRequested()
            }
            Item { height: 8 }
        }
    }
}
