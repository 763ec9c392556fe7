import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The head of a subscription card: name and actions, figures, progress and info lines.
Item {
    id: card

    required property HomeViewModel view
    required property int subscription
    required property string name
    required property bool selected
    required property bool expanded
    required property bool last
    required property string expandKey
    required property string expandTooltip
    required property string measureKey
    required property string measureTooltip
    required property bool measuring
    required property bool measureEnabled
    required property bool refreshVisible
    required property bool refreshEnabled
    required property string refreshTooltip
    required property string closeTooltip
    required property bool closeEnabled
    // Each figure: {label, value}.
    required property var figures
    // From 0 to 1; below 0 when the card shows no progress.
    required property real progress
    required property string infoLine
    required property bool infoWarns
    required property string accessEndedLine

    readonly property bool wide: width >= 420

    // Space below the card's last row, before the next card.
    readonly property real gap: card.last ? Theme.cardGap : 0
    implicitHeight: content.implicitHeight + 32 + gap

    CardFrame {
        anchors.fill: parent
        anchors.bottomMargin: card.gap
        first: true
        last: card.last
        selected: card.selected
    }

    MouseArea {
        anchors.fill: parent
        anchors.bottomMargin: card.gap
        onClicked: card.view.toggleExpanded(card.subscription)
    }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            RadioMark { checked: card.selected }
            ElidedLabel {
                objectName: "card-name"
                Layout.fillWidth: true
                text: card.name
                font.pixelSize: Theme.fontCardTitle
                font.weight: Font.DemiBold
            }
            Loader {
                active: card.wide
                visible: active
                sourceComponent: actions
            }
        }
        Loader {
            Layout.alignment: Qt.AlignRight
            active: !card.wide
            visible: active
            sourceComponent: actions
        }

        Flow {
            Layout.fillWidth: true
            spacing: 20
            Repeater {
                model: card.figures
                ColumnLayout {
                    id: figure
                    // {label, value}
                    required property var modelData
                    spacing: 2
                    Label {
                        text: figure.modelData.label
                        font.pixelSize: Theme.fontSmall
                        color: Theme.figureLabel
                    }
                    Label {
                        text: figure.modelData.value
                        font.pixelSize: Theme.fontEmphasis
                        font.weight: Font.DemiBold
                    }
                }
            }
        }

        ProgressBar {
            Layout.fillWidth: true
            visible: card.progress >= 0
            value: Math.max(0, card.progress)
        }

        Label {
            Layout.fillWidth: true
            text: card.infoLine
            font.pixelSize: Theme.fontNote
            color: card.infoWarns ? Theme.warning : Theme.textMuted
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.fillWidth: true
            visible: text.length > 0
            text: card.accessEndedLine
            font.pixelSize: Theme.fontNote
            color: Theme.warning
            wrapMode: Text.WordWrap
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 2
            height: 1
            color: Theme.divider
            visible: card.expanded
        }
    }

    // Shown in the title row or below it, whichever fits. Created in this file's context, the
    // buttons reach the card's id, which Qt 6.4's qmllint cannot follow across a component's edge.
    // qmllint disable unqualified
    Component {
        id: actions
        Row {
            spacing: 0
            IconButton {
                objectName: card.expandKey
                glyph: card.expanded ? "\u25B4" : "\u25BE"
                tip: card.expandTooltip
                onClicked: card.view.toggleExpanded(card.subscription)
            }
            Item {
                width: 40
                height: 40
                IconButton {
                    id: measure
                    anchors.fill: parent
                    objectName: card.measureKey
                    tip: card.measureTooltip
                    enabled: card.measureEnabled
                    onClicked: card.view.measureSubscription(card.subscription)
                    visible: !card.measuring
                    MeasureIcon {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        color: measure.enabled ? Theme.textStrong : Theme.inactive
                    }
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    padding: 0
                    running: card.measuring
                    visible: running
                }
            }
            IconButton {
                visible: card.refreshVisible
                glyph: "\u21BB"
                tip: card.refreshTooltip
                enabled: card.refreshEnabled
                onClicked: card.view.refreshSubscription(card.subscription)
            }
            IconButton {
                glyph: "\u2715"
                font.pixelSize: Theme.fontBody
                tip: card.closeTooltip
                enabled: card.closeEnabled
                onClicked: card.view.removeSubscription(card.subscription)
            }
        }
    }
    // qmllint enable unqualified
}
