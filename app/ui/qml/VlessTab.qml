import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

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

            // Until the user scrolls, the list stays at its top while rows and messages arrive.
            property bool userScrolled: false
            function pinToTop() {
                if (!userScrolled)
                    positionViewAtBeginning();
            }
            onMovementStarted: userScrolled = true
            onCountChanged: Qt.callLater(pinToTop)
            onOriginYChanged: Qt.callLater(pinToTop)

            // Pull down past the top and let go to refresh everything.
            property bool pulled: false
            onContentYChanged: if (dragging && contentY < originY - 72) pulled = true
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
                    Button { text: tab.view.signInButton; enabled: !tab.view.busy; highlighted: true }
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

            delegate: Loader {
                id: rowLoader
                required property string kind
                required property string rowKey
                required property int subscription
                required property int node
                required property var values
                width: ListView.view.width
                height: item ? item.implicitHeight + (values.last ? 12 : 0) : 0

                sourceComponent: kind === "card" ? cardRow : serverRow

                Component {
                    id: cardRow
                    SubscriptionCard {
                        width: rowLoader.width
                        height: implicitHeight
                        view: tab.view
                        subscription: rowLoader.subscription
                        values: rowLoader.values
                    }
                }
                Component {
                    id: serverRow
                    ServerRow {
                        width: rowLoader.width
                        height: implicitHeight
                        view: tab.view
                        subscription: rowLoader.subscription
                        node: rowLoader.node
                        rowKey: rowLoader.rowKey
                        values: rowLoader.values
                        placeholder: rowLoader.kind === "noServers"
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
}
