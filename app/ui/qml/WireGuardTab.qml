import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The WireGuard tab: the connection panel beside (or above) the list of the account's and the
// hand-added configurations, with the add, details and release dialogs.
Item {
    id: tab

    required property WireGuardViewModel view
    // The window opens the QR scanner and hands the text to `view.importScanned`.
    signal scanRequested()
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
            TariffTiming {
                Layout.fillWidth: true
                visible: tab.wide && parts.length > 0
                parts: tab.view.timing
            }
        }

        Flickable {
            id: scroller
            objectName: "wireguard-list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: listColumn.implicitHeight
            // Pulled down past the top and let go, the list refreshes; also when it is short.
            boundsBehavior: Flickable.DragOverBounds
            flickableDirection: Flickable.VerticalFlick
            ScrollBar.vertical: ScrollBar {}
            readonly property real pullDistance: 40
            property bool pulled: false
            onContentYChanged: if (dragging && contentY < originY - pullDistance) pulled = true
            onDraggingChanged: if (!dragging && pulled) { pulled = false; tab.view.pullRefresh(); }

            ColumnLayout {
                id: listColumn
                width: scroller.width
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

                AccentButton {
                    objectName: "wireguard-buy-early"
                    visible: tab.view.buyVisible && tab.view.buyAfterNote
                    text: "Выбрать тариф"
                    onClicked: tab.view.buy()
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

                TariffTiming {
                    Layout.fillWidth: true
                    visible: !tab.wide && parts.length > 0
                    parts: tab.view.timing
                }

                AccentButton {
                    objectName: "wireguard-buy"
                    visible: tab.view.buyVisible && !tab.view.buyAfterNote
                    text: "Выбрать тариф"
                    onClicked: tab.view.buy()
                }

                Repeater {
                    model: tab.view.offers
                    // qmllint disable unqualified
                    delegate: TariffOfferCard {
                        required property var modelData
                        objectName: "wireguard-offer-" + modelData.key
                        Layout.fillWidth: true
                        offer: modelData
                        payLabel: "Перейти к оплате"
                        busy: tab.view.opening
                        onOpenRequested: (address) => tab.view.openPayment(address)
                    }
                    // qmllint enable unqualified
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
                objectName: "wireguard-add-file"
                text: "Выбрать файл .conf"
                onClicked: { addDialog.close(); tab.view.importFromFile(); }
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

    // The pull-to-refresh mark: follows the pull, turns while the refresh runs.
    Rectangle {
        id: pullMark
        objectName: "wireguard-pull-refresh"
        parent: scroller
        readonly property real pull: Math.max(0, scroller.originY - scroller.contentY)
        visible: tab.view.refreshing || pull > 4
        width: 40
        height: 40
        radius: 20
        color: Theme.pullMark
        border.color: Theme.pullMarkEdge
        anchors.horizontalCenter: parent.horizontalCenter
        y: tab.view.refreshing ? 12 : Math.min(pull, scroller.pullDistance) - 28
        opacity: tab.view.refreshing ? 1 : Math.min(1, pull / scroller.pullDistance)
        BusyIndicator {
            anchors.centerIn: parent
            width: 30
            height: 30
            running: tab.view.refreshing && pullMark.visible
        }
        Label {
            anchors.centerIn: parent
            visible: !tab.view.refreshing
            text: "\u21BB"
            font.pixelSize: Theme.fontDialogTitle
            rotation: 360 * Math.min(1, pullMark.pull / scroller.pullDistance)
            color: pullMark.pull >= scroller.pullDistance ? Theme.pullReady : Theme.pullIdle
        }
    }

    // The browser did not open a payment page: said for four seconds.
    Timer {
        id: snackTimer
        interval: 4000
        onTriggered: snack.visible = false
    }
    Connections {
        target: tab.view
        function onOpenFailed(text) {
            snackText.text = text;
            snack.visible = true;
            snackTimer.restart();
        }
    }
    Pane {
        id: snack
        objectName: "wireguard-snack"
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(tab.width - 32, 560)
        padding: 12
        background: Rectangle { radius: Theme.radiusMedium; color: Theme.notice; border.color: Theme.handle }
        Label {
            id: snackText
            width: parent.width
            wrapMode: Text.WordWrap
        }
    }
}
