import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The VAD2000 offer over the home screen. Only its own buttons close it: neither a click beside
// it nor Escape does, so the choice (and "Не показывать больше") always reaches the service.
PromptDialog {
    id: offer

    // The offer's state (VipDayDialogModel); null while no offer is open.
    property var model: null

    preferredWidth: 440
    title: offer.model ? offer.model.title : ""
    visible: offer.model !== null
    closePolicy: Popup.NoAutoClose

    contentItem: ScrollView {
        contentWidth: availableWidth
        ColumnLayout {
            width: parent.width
            spacing: 8

            Repeater {
                model: offer.model ? offer.model.features : []
                Label {
                    required property string modelData
                    Layout.fillWidth: true
                    text: modelData
                    wrapMode: Text.WordWrap
                    opacity: 0.85
                }
            }
            Label {
                objectName: "vip-day-current"
                Layout.fillWidth: true
                Layout.topMargin: 4
                text: offer.model ? offer.model.currentTariff : ""
                wrapMode: Text.WordWrap
                opacity: 0.85
            }
            // The plans reach the dialog across the delegate's edge, which the linter of Qt 6.4
            // cannot follow.
            // qmllint disable unqualified
            Repeater {
                model: offer.model ? offer.model.plans : []
                ColumnLayout {
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    spacing: 4
                    Label {
                        Layout.fillWidth: true
                        text: modelData.line
                        font.weight: Font.DemiBold
                        wrapMode: Text.WordWrap
                    }
                    AccentButton {
                        objectName: "vip-day-plan-" + index
                        Layout.fillWidth: true
                        text: modelData.button
                        enabled: modelData.enabled && offer.model !== null && !offer.model.busy
                        onClicked: offer.model.choosePlan(index)
                    }
                }
            }
            // qmllint enable unqualified
            CheckBox {
                objectName: "vip-day-dont-show"
                Layout.fillWidth: true
                text: offer.model ? offer.model.dontShowAgainLabel : ""
                checked: offer.model !== null && offer.model.dontShowAgain
                enabled: offer.model !== null && !offer.model.busy
                onToggled: offer.model.dontShowAgain = checked
            }
            Label {
                objectName: "vip-day-error"
                Layout.fillWidth: true
                visible: text.length > 0
                text: offer.model ? offer.model.error : ""
                color: Theme.error
                wrapMode: Text.WordWrap
            }
        }
    }
    footer: Flow {
        padding: 12
        layoutDirection: Qt.RightToLeft
        FlatButton {
            objectName: "vip-day-continue"
            text: offer.model ? offer.model.continueLabel : ""
            enabled: offer.model !== null && !offer.model.busy
            onClicked: offer.model.continueCurrent()
        }
    }
}
