import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

ApplicationWindow {
    id: window

    required property var app
    required property var presenter
    readonly property var home: app.home.state

    width: 440
    height: 720
    visible: true
    title: app.title

    Material.theme: Material.Dark
    Material.accent: app.seedColor
    Material.primary: app.seedColor
    font.family: app.fontFamily

    BusyIndicator {
        anchors.centerIn: parent
        running: !window.home.loaded
        visible: running
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        visible: window.home.loaded

        Label {
            Layout.fillWidth: true
            visible: text.length > 0
            text: window.home.errorText
            color: Material.color(Material.Red, Material.Shade300)
            wrapMode: Text.WordWrap
        }

        ListView {
            id: subscriptions

            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8
            clip: true
            model: window.home.subscriptionItems

            delegate: Pane {
                required property var modelData

                width: ListView.view.width
                padding: 16
                Material.elevation: 1
                Material.background: modelData.selected ? Qt.darker(window.app.seedColor, 2.2)
                                                        : Qt.lighter(window.Material.backgroundColor, 1.35)

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 4

                    Label {
                        Layout.fillWidth: true
                        text: modelData.name
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        text: modelData.serverCountLabel
                        opacity: 0.7
                    }
                }
            }
        }
    }

    Dialog {
        id: disclosure

        anchors.centerIn: parent
        width: Math.min(480, window.width - 32)
        modal: true
        closePolicy: Popup.CloseOnEscape
        visible: window.presenter.disclosureOpen
        title: window.presenter.disclosureTitle
        onRejected: window.presenter.answerDisclosure(false)
        onClosed: window.presenter.answerDisclosure(false)

        contentItem: ColumnLayout {
            spacing: 12

            Repeater {
                model: window.presenter.disclosureParagraphs

                Label {
                    required property string modelData

                    Layout.fillWidth: true
                    text: modelData
                    wrapMode: Text.WordWrap
                    opacity: 0.85
                }
            }
        }

        footer: Flow {
            padding: 12
            spacing: 8
            layoutDirection: Qt.RightToLeft

            Button {
                text: window.presenter.acceptButton
                highlighted: true
                onClicked: window.presenter.answerDisclosure(true)
            }
            Button {
                text: window.presenter.declineButton
                flat: true
                onClicked: window.presenter.answerDisclosure(false)
            }
            Button {
                text: window.presenter.privacyButton
                flat: true
                onClicked: window.presenter.openPrivacyPage()
            }
        }
    }
}
