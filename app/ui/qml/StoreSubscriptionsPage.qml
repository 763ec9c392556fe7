import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// "Выбрать тариф" of a store build over the whole window: the store's subscriptions for a month
// or a year, the purchase status line, restoring purchases and the store's links, at most 680
// pixels wide. It fades in while rising from 4 % below, and its cards rise 12 pixels as they
// appear (no motion when animations are off).
Popup {
    id: popup

    // The page's state (a StorePageModel; a stand-in in tests); null while no store page is open.
    property var page: null
    property bool reducedMotion: false

    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    background: Rectangle { color: Theme.window }
    onClosed: if (popup.page) popup.page.close()

    enter: Transition {
        enabled: !popup.reducedMotion
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic }
        NumberAnimation { property: "y"; from: popup.height * 0.04; to: 0; duration: 220; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        enabled: !popup.reducedMotion
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 280; easing.type: Easing.OutCubic }
        NumberAnimation { property: "y"; from: 0; to: popup.height * 0.04; duration: 280; easing.type: Easing.OutCubic }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            id: column
            x: (scroll.availableWidth - width) / 2
            width: Math.min(680, scroll.availableWidth - 2 * Theme.pagePadding)
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: Theme.pagePadding
                Label {
                    objectName: "store-page-title"
                    Layout.fillWidth: true
                    text: popup.page ? popup.page.title : ""
                    font.pixelSize: Theme.fontWindowTitle
                    font.weight: Font.Bold
                }
                IconButton {
                    objectName: "store-page-close"
                    glyph: "\u2715"
                    tip: ScreenTexts.close
                    onClicked: popup.close()
                }
            }

            Label {
                Layout.fillWidth: true
                text: popup.page ? popup.page.heading : ""
                font.pixelSize: Theme.fontCardTitle
                font.weight: Font.DemiBold
            }
            Label {
                Layout.fillWidth: true
                text: popup.page ? popup.page.intro : ""
                color: Theme.textMuted
                wrapMode: Text.WordWrap
            }
            Label {
                objectName: "store-sandbox"
                Layout.fillWidth: true
                visible: text !== ""
                text: popup.page ? popup.page.sandboxNote : ""
                color: Theme.warning
                wrapMode: Text.WordWrap
            }

            TabBar {
                objectName: "store-period"
                Layout.preferredWidth: 280
                enabled: popup.page !== null && !popup.page.busy
                currentIndex: popup.page && popup.page.yearly ? 1 : 0
                background: Rectangle { radius: Theme.radiusMedium; color: Theme.tabBar; border.color: Theme.tabBarEdge }
                SegmentButton {
                    objectName: "store-monthly"
                    text: popup.page ? popup.page.monthLabel : ""
                    onClicked: popup.page.setYearly(false)
                }
                SegmentButton {
                    objectName: "store-yearly"
                    text: popup.page ? popup.page.yearLabel : ""
                    onClicked: popup.page.setYearly(true)
                }
            }

            ProgressBar {
                objectName: "store-loading"
                Layout.fillWidth: true
                visible: popup.page !== null && popup.page.loading
                indeterminate: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                visible: popup.page !== null && popup.page.loadError !== ""
                spacing: 8
                Label {
                    objectName: "store-load-error"
                    Layout.fillWidth: true
                    text: popup.page ? popup.page.loadError : ""
                    color: Theme.error
                    wrapMode: Text.WordWrap
                }
                FlatButton {
                    objectName: "store-retry"
                    text: popup.page ? popup.page.retryLabel : ""
                    onClicked: popup.page.retry()
                }
            }

            // The purchase's progress, read out when it changes.
            RowLayout {
                Layout.fillWidth: true
                visible: popup.page !== null && popup.page.status !== ""
                spacing: 8
                BusyIndicator {
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    visible: popup.page !== null && popup.page.busy
                    running: visible
                }
                Label {
                    objectName: "store-status"
                    Layout.fillWidth: true
                    text: popup.page ? popup.page.status : ""
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
                FlatButton {
                    objectName: "store-status-restore"
                    visible: popup.page !== null && popup.page.statusRestore
                    text: popup.page ? popup.page.restoreLabel : ""
                    onClicked: popup.page.restore()
                }
            }

            Label {
                objectName: "store-paid-note"
                Layout.fillWidth: true
                visible: text !== ""
                text: popup.page ? popup.page.paidNote : ""
                color: Theme.textMuted
                wrapMode: Text.WordWrap
            }

            Repeater {
                model: popup.page ? popup.page.offers : []
                // The card reaches the page across the delegate's edge.
                // qmllint disable unqualified
                delegate: Pane {
                    id: card
                    required property var modelData
                    objectName: "store-offer"
                    Layout.fillWidth: true
                    padding: Theme.pagePadding
                    opacity: popup.reducedMotion ? 1 : 0
                    transform: Translate { id: rise; y: popup.reducedMotion ? 0 : 12 }
                    Component.onCompleted: if (!popup.reducedMotion) appear.start()
                    ParallelAnimation {
                        id: appear
                        NumberAnimation { target: card; property: "opacity"; to: 1; duration: 280; easing.type: Easing.OutCubic }
                        NumberAnimation { target: rise; property: "y"; to: 0; duration: 280; easing.type: Easing.OutCubic }
                    }
                    background: Rectangle {
                        radius: Theme.radiusCard
                        color: Theme.card
                        border.width: card.modelData.wireGuard !== "" ? 2 : 1
                        border.color: card.modelData.wireGuard !== "" ? card.Material.accent : Theme.cardEdge
                    }
                    ColumnLayout {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 6
                        RowLayout {
                            Layout.fillWidth: true
                            Label {
                                objectName: "store-offer-code"
                                Layout.fillWidth: true
                                text: card.modelData.code
                                font.pixelSize: Theme.fontCardTitle
                                font.weight: Font.DemiBold
                            }
                            Label {
                                objectName: "store-offer-recommended"
                                visible: card.modelData.recommended
                                text: card.modelData.recommendedText
                                color: card.Material.accent
                                font.pixelSize: Theme.fontNote
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: card.modelData.traffic
                            wrapMode: Text.WordWrap
                        }
                        Label {
                            Layout.fillWidth: true
                            text: card.modelData.cycle
                            color: Theme.textMuted
                            font.pixelSize: Theme.fontNote
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            visible: card.modelData.wireGuard !== ""
                            spacing: 6
                            Label {
                                text: "\u2713"
                                color: card.Material.accent
                            }
                            Label {
                                Layout.fillWidth: true
                                text: card.modelData.wireGuard + " · " + card.modelData.devices
                                wrapMode: Text.WordWrap
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: card.modelData.networks
                            color: Theme.textMuted
                            wrapMode: Text.WordWrap
                        }
                        AccentButton {
                            objectName: "store-buy"
                            Layout.fillWidth: true
                            Layout.topMargin: 6
                            enabled: popup.page !== null && popup.page.purchaseEnabled && !popup.page.busy
                            text: card.modelData.button
                            onClicked: popup.page.buy(card.modelData.productId)
                        }
                    }
                }
                // qmllint enable unqualified
            }

            Label {
                objectName: "store-empty"
                Layout.fillWidth: true
                visible: text !== ""
                text: popup.page ? popup.page.emptyText : ""
                wrapMode: Text.WordWrap
            }
            Label {
                Layout.fillWidth: true
                text: popup.page ? popup.page.billingNote : ""
                color: Theme.textMuted
                font.pixelSize: Theme.fontNote
                wrapMode: Text.WordWrap
            }
            Flow {
                Layout.fillWidth: true
                spacing: 4
                FlatButton {
                    objectName: "store-restore"
                    enabled: popup.page !== null && !popup.page.busy
                    text: popup.page ? popup.page.restoreLabel : ""
                    onClicked: popup.page.restore()
                }
                FlatButton {
                    objectName: "store-manage"
                    text: popup.page ? popup.page.manageLabel : ""
                    onClicked: popup.page.openManagement()
                }
            }
            Row {
                spacing: 4
                FlatButton {
                    objectName: "store-terms"
                    font.pixelSize: Theme.fontNote
                    text: popup.page ? popup.page.termsLabel : ""
                    onClicked: popup.page.openTerms()
                }
                FlatButton {
                    objectName: "store-privacy"
                    font.pixelSize: Theme.fontNote
                    text: popup.page ? popup.page.privacyLabel : ""
                    onClicked: popup.page.openPrivacy()
                }
            }
            Item { Layout.preferredHeight: Theme.pagePadding }
        }
    }
}
