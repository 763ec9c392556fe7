import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The greeting when paid access arrives: a check mark that settles into place, the title and
// the message, a close button, and a short burst of confetti over the card. With animations
// off the mark is at full size at once and no confetti is drawn.
Pane {
    id: card

    required property string title
    required property string message
    required property string closeTip
    property bool reducedMotion: false

    signal closeClicked()

    // 0 → 1 over 1350 ms each time a card is made; the app makes a new card for every success.
    property real progress: card.reducedMotion ? 1 : 0

    Accessible.role: Accessible.AlertMessage
    Accessible.name: card.title + ". " + card.message

    padding: Theme.pagePadding
    // Two children (the row and the confetti): the row alone gives the size.
    contentWidth: row.implicitWidth
    contentHeight: row.implicitHeight
    background: Rectangle {
        radius: 24
        border.color: Qt.rgba(card.Material.accent.r, card.Material.accent.g,
                              card.Material.accent.b, 0.55)
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.cardSelected }
            GradientStop { position: 1; color: Theme.card }
        }
    }

    NumberAnimation on progress {
        running: !card.reducedMotion
        from: 0
        to: 1
        duration: 1350
    }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12

        Rectangle {
            objectName: "success-icon"
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            Layout.alignment: Qt.AlignTop
            radius: 22
            color: card.Material.accent
            scale: confetti.iconScale
            Label {
                anchors.centerIn: parent
                text: "\u2713"
                color: Theme.onAccent
                font.pixelSize: 24
                font.weight: Font.Bold
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                objectName: "success-title"
                Layout.fillWidth: true
                text: card.title
                font.pixelSize: Theme.fontWindowTitle
                font.weight: Font.Bold
                wrapMode: Text.WordWrap
            }
            Label {
                objectName: "success-message"
                Layout.fillWidth: true
                text: card.message
                wrapMode: Text.WordWrap
            }
        }
        IconButton {
            objectName: "success-close"
            Layout.alignment: Qt.AlignTop
            glyph: "\u2715"
            tip: card.closeTip
            onClicked: card.closeClicked()
        }
    }

    // Over the whole card, outside its padding too.
    Celebration {
        id: confetti
        objectName: "success-confetti"
        x: -card.leftPadding
        y: -card.topPadding
        width: card.width
        // The pieces fall below the card's edge.
        height: Math.max(card.height, 220)
        progress: card.progress
    }
}
