import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

ApplicationWindow {
    id: window

    required property var app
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
}
