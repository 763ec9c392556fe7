import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// "Выбрать тариф" over the whole window: the tariffs for a month or a year, at most 680 pixels
// wide. It fades in while rising from 4 % below (no motion when animations are off).
Popup {
    id: popup

    // The page's state; null while no tariff page is open.
    property TariffPageModel page: null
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

    Timer {
        id: snackTimer
        interval: 4000
        onTriggered: snack.visible = false
    }
    Connections {
        target: popup.page
        function onOpenFailed(text) {
            snackText.text = text;
            snack.visible = true;
            snackTimer.restart();
        }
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
                    objectName: "tariff-page-title"
                    Layout.fillWidth: true
                    text: popup.page ? popup.page.title : ""
                    font.pixelSize: Theme.fontWindowTitle
                    font.weight: Font.Bold
                }
                IconButton {
                    objectName: "tariff-page-close"
                    glyph: "\u2715"
                    tip: ScreenTexts.close
                    onClicked: popup.close()
                }
            }

            Label {
                Layout.fillWidth: true
                visible: popup.page !== null && !popup.page.directDistribution
                text: popup.page ? popup.page.storeNote : ""
                wrapMode: Text.WordWrap
            }

            BusyIndicator {
                objectName: "tariff-loading"
                Layout.alignment: Qt.AlignHCenter
                visible: popup.page !== null && popup.page.loading
                running: visible
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: popup.page !== null && popup.page.loadFailed
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    text: popup.page ? popup.page.loadError : ""
                    color: Theme.error
                    wrapMode: Text.WordWrap
                }
                FlatButton {
                    objectName: "tariff-retry"
                    text: popup.page ? popup.page.retryLabel : ""
                    onClicked: popup.page.retry()
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: popup.page !== null && popup.page.loaded
                spacing: 12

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
                TabBar {
                    objectName: "tariff-period"
                    Layout.preferredWidth: 280
                    enabled: popup.page !== null && !popup.page.opening
                    currentIndex: popup.page && popup.page.yearly ? 1 : 0
                    background: Rectangle { radius: Theme.radiusMedium; color: Theme.tabBar; border.color: Theme.tabBarEdge }
                    SegmentButton {
                        objectName: "tariff-monthly"
                        text: popup.page ? popup.page.monthLabel : ""
                        onClicked: popup.page.setYearly(false)
                    }
                    SegmentButton {
                        objectName: "tariff-yearly"
                        text: popup.page ? popup.page.yearLabel : ""
                        onClicked: popup.page.setYearly(true)
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: popup.page ? popup.page.checkNote : ""
                    color: Theme.textMuted
                    font.pixelSize: Theme.fontNote
                    wrapMode: Text.WordWrap
                }
                ProgressBar {
                    Layout.fillWidth: true
                    visible: popup.page !== null && popup.page.opening
                    indeterminate: true
                }
                Label {
                    objectName: "tariff-empty"
                    Layout.fillWidth: true
                    visible: popup.page !== null && popup.page.empty
                    text: popup.page ? popup.page.emptyText : ""
                    wrapMode: Text.WordWrap
                }
                Repeater {
                    model: popup.page ? popup.page.offers : []
                    // The card reaches the page across the delegate's edge.
                    // qmllint disable unqualified
                    delegate: TariffOfferCard {
                        required property var modelData
                        Layout.fillWidth: true
                        offer: modelData
                        payLabel: popup.page ? popup.page.payLabel : ""
                        busy: popup.page !== null && popup.page.opening
                        onOpenRequested: (address) => popup.page.open(address)
                    }
                    // qmllint enable unqualified
                }
                Item { Layout.preferredHeight: Theme.pagePadding }
            }
        }
    }

    Pane {
        id: snack
        objectName: "tariff-snack"
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(popup.width - 32, 560)
        padding: 12
        background: Rectangle { radius: Theme.radiusMedium; color: Theme.notice; border.color: Theme.handle }
        Label {
            id: snackText
            width: parent.width
            wrapMode: Text.WordWrap
        }
    }
}
