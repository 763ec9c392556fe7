import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Lumivane

// The WireGuard tab: the connection panel beside (or above) the list of the account's and the
// hand-added configurations, with the add, details and release dialogs.
Item {
    id: tab

    required property WireGuardViewModel view
    // The window opens the QR scanner and hands the text to `view.importScanned`.
    signal scanRequested()
    // Where the tariff line and the tariff offers go once they exist.
    property Component tariffTiming: null
    property int animationMs: Theme.powerMotionMs

    objectName: "wireguard-tab"
    // The permission may have changed while the tab was away (or another card asked for it).
    onVisibleChanged: if (visible && tab.view.permission) tab.view.permission.check()
    Component.onCompleted: if (visible && tab.view.permission) tab.view.permission.check()
    readonly property bool wide: width >= 600

    GridLayout {
        anchors.fill: parent
        anchors.margins: Theme.pagePadding
        columns: tab.wide ? 2 : 1
        columnSpacing: Theme.pagePadding
        rowSpacing: Theme.cardGap

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: tab.wide ? Math.max(224, Math.min(320, tab.width * 0.36)) : -1
            Layout.fillWidth: !tab.wide
            VpnConnectionPanel {
                Layout.fillWidth: true
                objectName: "wireguard-connection-panel"
                title: tab.view.panelTitle
                subtitle: tab.view.panelSubtitle
                error: tab.view.subtitleError
                subtitleClickable: true
                onSubtitleClicked: subtitleDialog.open()
                powerButton: VpnPowerButton {
                    objectName: "wireguard-power-button"
                    anchors.fill: parent
                    connected: tab.view.powerConnected
                    busy: tab.view.actionRunning
                    transitional: tab.view.powerTransitional
                    label: tab.view.powerLabel
                    enabled: tab.view.powerEnabled
                    animationMs: tab.animationMs
                    onClicked: tab.view.togglePower()
                }
            }
            PermissionCard {
                Layout.fillWidth: true
                Layout.topMargin: 4
                model: tab.view.permission
            }
            Loader {
                Layout.fillWidth: true
                active: tab.wide && tab.tariffTiming !== null
                sourceComponent: tab.tariffTiming
            }
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth

            ColumnLayout {
                width: scroller.availableWidth
                spacing: Theme.cardGap

                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: "Мои конфигурации"
                        font.pixelSize: Theme.fontSection
                        font.weight: Font.DemiBold
                    }
                    IconButton {
                        objectName: "wireguard-refresh"
                        glyph: "↻"
                        tip: "Обновить"
                        enabled: !tab.view.actionRunning
                        onClicked: tab.view.refresh()
                    }
                    IconButton {
                        objectName: "wireguard-add"
                        glyph: "+"
                        tip: "Добавить конфигурацию"
                        enabled: !tab.view.actionRunning
                        onClicked: addDialog.open()
                    }
                }

                AccentButton {
                    objectName: "wireguard-login"
                    visible: !tab.view.signedIn
                    text: "Войти по email"
                    onClicked: tab.view.login()
                }

                Repeater {
                    model: tab.view.accountProfiles
                    // Qt 6.4 cannot follow across a delegate's edge.
                    // qmllint disable unqualified
                    delegate: WireGuardProfileCard {
                        id: accountCard
                        required property var modelData
                        profile: modelData
                        busy: tab.view.actionRunning
                        Layout.fillWidth: true
                        onClickedSelect: (pageId) => tab.view.select(pageId)
                        onDetails: detailsDialog.show(accountCard.profile)
                    }
                    // qmllint enable unqualified
                }

                Label {
                    Layout.fillWidth: true
                    visible: tab.view.note.length > 0
                    text: tab.view.note
                    wrapMode: Text.WordWrap
                    color: Theme.textMuted
                    font.pixelSize: Theme.fontSmall
                }

                Label {
                    objectName: "wireguard-account-empty"
                    Layout.fillWidth: true
                    visible: tab.view.accountEmptyVisible
                    text: "Конфигураций аккаунта пока нет."
                    wrapMode: Text.WordWrap
                    color: Theme.textMuted
                    font.pixelSize: Theme.fontNote
                }

                Loader {
                    Layout.fillWidth: true
                    active: !tab.wide && tab.tariffTiming !== null
                    sourceComponent: tab.tariffTiming
                }

                Label {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    text: "Добавленные вручную"
                    font.pixelSize: Theme.fontEmphasis
                    font.weight: Font.DemiBold
                }

                Repeater {
                    model: tab.view.localProfiles
                    // Qt 6.4 cannot follow across a delegate's edge.
                    // qmllint disable unqualified
                    delegate: WireGuardProfileCard {
                        id: localCard
                        required property var modelData
                        profile: modelData
                        busy: tab.view.actionRunning
                        Layout.fillWidth: true
                        onClickedSelect: (pageId) => tab.view.select(pageId)
                        onDetails: detailsDialog.show(localCard.profile)
                    }
                    // qmllint enable unqualified
                }

                Label {
                    objectName: "wireguard-local-empty"
                    Layout.fillWidth: true
                    visible: tab.view.localProfiles.length === 0
                    text: "Добавьте свой файл .conf, конфигурацию из буфера или QR-код."
                    wrapMode: Text.WordWrap
                    color: Theme.textMuted
                    font.pixelSize: Theme.fontNote
                }
            }
        }
    }

    PromptDialog {
        id: subtitleDialog
        objectName: "wireguard-subtitle-dialog"
        parent: Overlay.overlay
        title: tab.view.panelTitle
        Label {
            width: parent ? parent.width : implicitWidth
            text: tab.view.panelDetails
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            Button { text: "Закрыть"; flat: true; onClicked: subtitleDialog.close() }
        }
    }

    PromptDialog {
        id: addDialog
        objectName: "wireguard-add-dialog"
        parent: Overlay.overlay
        title: "Добавить конфигурацию"
        ColumnLayout {
            width: parent ? parent.width : implicitWidth
            Button {
                Layout.fillWidth: true
                flat: true
                text: "Выбрать файл .conf"
                onClicked: { addDialog.close(); fileDialog.open(); }
            }
            Button {
                Layout.fillWidth: true
                flat: true
                text: "Из буфера обмена"
                onClicked: { addDialog.close(); tab.view.importClipboard(); }
            }
            Button {
                Layout.fillWidth: true
                flat: true
                text: "Сканировать QR-код"
                onClicked: {
                    addDialog.close();
                    tab.scanRequested();
                }
            }
        }
    }

    FileDialog {
        id: fileDialog
        title: "Выбрать файл .conf"
        nameFilters: ["WireGuard (*.conf)"]
        onAccepted: tab.view.importFile(selectedFile)
    }

    PromptDialog {
        id: detailsDialog
        objectName: "wireguard-details-dialog"
        parent: Overlay.overlay
        property var profile: ({})
        function show(row) { profile = row; open(); }
        title: profile.detailsTitle || ""
        Label {
            width: parent ? parent.width : implicitWidth
            text: detailsDialog.profile.detailsText || ""
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            Button {
                visible: detailsDialog.profile.canRelease === true
                text: "Отключить и освободить конфиг"
                flat: true
                enabled: !tab.view.actionRunning
                onClicked: { detailsDialog.close(); releaseDialog.open(); }
            }
            Button {
                visible: detailsDialog.profile.local === true
                text: "Удалить конфигурацию"
                flat: true
                enabled: !tab.view.actionRunning && detailsDialog.profile.canDelete === true
                onClicked: { detailsDialog.close(); tab.view.remove(detailsDialog.profile.pageId); }
            }
            Button { text: "Закрыть"; flat: true; onClicked: detailsDialog.close() }
        }
    }

    PromptDialog {
        id: releaseDialog
        objectName: "wireguard-release-dialog"
        parent: Overlay.overlay
        title: "Освободить конфиг?"
        Label {
            width: parent ? parent.width : implicitWidth
            text: "WireGuard будет отключён. Конфиг станет доступен другому устройству. Для повторного подключения понадобится проверить его занятость через интернет."
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            Button { text: "Отмена"; flat: true; onClicked: releaseDialog.close() }
            Button {
                text: "Отключить и освободить"
                flat: true
                onClicked: { releaseDialog.close(); tab.view.release(detailsDialog.profile.pageId); }
            }
        }
    }
}
