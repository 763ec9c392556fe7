import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt.labs.qmlmodels

// The VLESS tab: the connection panel above the list of messages and subscription cards.
Item {
    id: tab

    required property var view
    required property int animationMs
    signal addRequested()

    readonly property color amber: "#F2B84B"
    readonly property int contentWidth: Math.min(width - 32, 960)

    BusyIndicator {
        anchors.centerIn: parent
        running: !tab.view.loaded
        visible: running
    }

    ColumnLayout {
        id: column
        visible: tab.view.loaded
        width: tab.contentWidth
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: 12
        spacing: 12

        VpnConnectionPanel {
            Layout.fillWidth: true
            title: tab.view.panelTitle
            subtitle: tab.view.panelSubtitle
            powerButton: VpnPowerButton {
                anchors.fill: parent
                connected: tab.view.powerConnected
                busy: tab.view.busy
                transitional: tab.view.powerTransitional
                label: tab.view.powerLabel
                enabled: tab.view.powerEnabled
                animationMs: tab.animationMs
                onClicked: tab.view.togglePower()
            }
        }

        ListView {
            id: list
            objectName: "vless-subscriptions"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 0
            reuseItems: true
            // No current item: the list never scrolls by itself to follow one.
            currentIndex: -1
            highlightFollowsCurrentItem: false
            boundsBehavior: Flickable.DragOverBounds
            model: tab.view.subscriptions
            ScrollBar.vertical: ScrollBar {}

            // Until the user scrolls, the list stays at its top while rows and messages arrive;
            // built again (the tab was switched away from), it goes back to where it was.
            property bool userScrolled: false
            property real restoreTo: tab.view.rememberedScroll(objectName)
            function pinToTop() {
                if (userScrolled)
                    return;
                if (restoreTo > 0 && count > 0 && contentHeight > height) {
                    contentY = originY + Math.min(restoreTo, contentHeight - height);
                    restoreTo = 0;
                    userScrolled = true;
                    return;
                }
                positionViewAtBeginning();
            }
            onMovementStarted: { userScrolled = true; restoreTo = 0; }
            onCountChanged: Qt.callLater(pinToTop)
            onOriginYChanged: Qt.callLater(pinToTop)
            onContentHeightChanged: if (restoreTo > 0) Qt.callLater(pinToTop)
            Component.onDestruction: tab.view.rememberScroll(objectName, contentY - originY)

            // Pull down past the top and let go to refresh everything.
            // Overshoot past the top, which the list damps: about 150 px of drag.
            readonly property real pullDistance: 40
            property bool pulled: false
            onContentYChanged: if (dragging && contentY < originY - pullDistance) pulled = true
            onDraggingChanged: if (!dragging && pulled) { pulled = false; tab.view.refreshAll(); }

            header: ColumnLayout {
                width: list.width
                spacing: 12

                Label {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    text: tab.view.systemNote
                    color: tab.amber
                    font.pixelSize: 13
                    wrapMode: Text.WordWrap
                }

                ErrorCard {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: tab.view.errorText
                    onDismissed: tab.view.dismissError()
                }

                Button {
                    visible: tab.view.helpVisible
                    text: tab.view.helpLabel
                    enabled: !tab.view.busy
                    flat: true
                }

                // Purchase success, access, sign-in and update messages appear here when their
                // conditions hold.
                InfoCard {
                    Layout.fillWidth: true
                    visible: tab.view.purchaseCardVisible
                }
                InfoCard {
                    Layout.fillWidth: true
                    visible: tab.view.accessMessage.length > 0
                    Label {
                        Layout.fillWidth: true
                        text: tab.view.accessMessage
                        wrapMode: Text.WordWrap
                    }
                }
                InfoCard {
                    Layout.fillWidth: true
                    visible: tab.view.signInVisible
                    Label { text: tab.view.signInTitle; font.weight: Font.DemiBold; font.pixelSize: 16 }
                    Label { Layout.fillWidth: true; text: tab.view.signInText; wrapMode: Text.WordWrap; color: "#9AA3B5" }
                    AccentButton {
                        text: tab.view.signInButton
                        enabled: !tab.view.busy
                    }
                }
                InfoCard {
                    Layout.fillWidth: true
                    visible: tab.view.updateBannerVisible
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Label {
                        Layout.fillWidth: true
                        text: "Мои подписки"
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                    }
                    IconButton {
                        objectName: "add-subscription"
                        glyph: "+"
                        font.pixelSize: 22
                        tip: "Добавить подписку"
                        enabled: tab.view.addEnabled
                        onClicked: tab.addRequested()
                    }
                }

                InfoCard {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 12
                    visible: tab.view.emptyVisible
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        GlobeIcon {
                            Layout.alignment: Qt.AlignHCenter
                            Layout.topMargin: 8
                            width: 48
                            height: 48
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: "Ваш интернет — в одном приложении"
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            wrapMode: Text.WordWrap
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: "Добавьте подписку любого VLESS-провайдера или получите доступ Lumivane."
                            color: "#9AA3B5"
                            wrapMode: Text.WordWrap
                        }
                        Button {
                            Layout.alignment: Qt.AlignHCenter
                            text: "Добавить подписку"
                            flat: true
                            enabled: tab.view.addEnabled
                            onClicked: tab.addRequested()
                            background: Rectangle {
                                implicitHeight: 40
                                radius: 20
                                color: "transparent"
                                border.color: parent.enabled ? Material.accent : "#3A4254"
                            }
                        }
                    }
                }
            }

            // One delegate kind per row kind: reused rows never change kind, so a card's
            // bindings never see a server row's values.
            delegate: DelegateChooser {
                role: "kind"
                DelegateChoice {
                    roleValue: "card"
                    SubscriptionCard {
                        width: ListView.view.width
                        height: implicitHeight
                        view: tab.view
                    }
                }
                DelegateChoice {
                    roleValue: "server"
                    ServerRow {
                        width: ListView.view.width
                        height: implicitHeight
                        view: tab.view
                    }
                }
                DelegateChoice {
                    roleValue: "noServers"
                    ServerRow {
                        width: ListView.view.width
                        height: implicitHeight
                        view: tab.view
                        placeholder: true
                    }
                }
            }

            footer: Label {
                width: list.width
                topPadding: 8
                bottomPadding: 20
                horizontalAlignment: Text.AlignHCenter
                text: tab.view.footer
                font.pixelSize: 12
                color: "#7D869A"
                wrapMode: Text.WordWrap
            }
        }
    }
    // The pull-to-refresh mark: follows the pull, turns while the refresh runs.
    Rectangle {
        id: pullMark
        objectName: "pull-refresh"
        readonly property real pull: Math.max(0, list.originY - list.contentY)
        visible: tab.view.loaded && (tab.view.refreshing || pull > 4)
        width: 40
        height: 40
        radius: 20
        color: "#1E2433"
        border.color: "#2C3550"
        anchors.horizontalCenter: parent.horizontalCenter
        y: column.y + list.y + (tab.view.refreshing ? 12 : Math.min(pull, list.pullDistance) - 28)
        opacity: tab.view.refreshing ? 1 : Math.min(1, pull / list.pullDistance)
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
            font.pixelSize: 20
            rotation: 360 * Math.min(1, pullMark.pull / list.pullDistance)
            color: pullMark.pull >= list.pullDistance ? "#7AA2FF" : "#A9B1C3"
        }
    }
}
