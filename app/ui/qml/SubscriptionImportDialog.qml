import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The add dialog: paste a link or a configuration; "Добавить" hands the text on.
Dialog {
    id: dialog

    required property HomeViewModel view
    // The text the user confirmed; the view model decides whether it adds anything.
    signal submitted(string text)

    title: ScreenTexts.addSubscription
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(480 + leftPadding + rightPadding, parent ? parent.width - 32 : 512)
    anchors.centerIn: parent
    background: Rectangle {
        radius: Theme.radiusPanel
        color: Theme.dialog
        border.color: Theme.divider
    }
    Overlay.modal: Rectangle { color: Theme.scrim }
    header: Label {
        text: dialog.title
        font.pixelSize: Theme.fontDialogTitle
        font.weight: Font.DemiBold
        wrapMode: Text.WordWrap
        leftPadding: 24
        rightPadding: 24
        topPadding: 22
        bottomPadding: 4
    }

    onOpened: {
        field.text = "";
        field.forceActiveFocus();
    }

    // The form is built with the dialog rather than deferred: the dialog names its field by id.
    // qmllint disable deferred-property-id
    contentItem: ColumnLayout {
        spacing: 6
        Label {
            text: ScreenTexts.importLabel
            font.pixelSize: Theme.fontSmall
            color: Material.accent
        }
        ScrollView {
            id: scroll
            objectName: "import-scroll"
            // Two to five whole lines of the field's own font: a longer text scrolls instead of
            // showing part of a sixth line.
            readonly property real lineHeight: lines.height
            readonly property int visibleLines: Math.max(2, Math.min(5, field.lineCount))
            Layout.fillWidth: true
            Layout.preferredWidth: 480
            Layout.preferredHeight: visibleLines * lineHeight + field.topPadding + field.bottomPadding
            TextArea {
                id: field
                objectName: "import-text"
                placeholderText: ScreenTexts.importPlaceholder
                wrapMode: TextEdit.WrapAnywhere
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                selectByMouse: true
                Accessible.name: ScreenTexts.importLabel
                // Enter adds; Shift+Enter starts a new line. Tab moves on to the buttons.
                Keys.onReturnPressed: (event) => dialog.submitKey(event)
                Keys.onEnterPressed: (event) => dialog.submitKey(event)
                KeyNavigation.priority: KeyNavigation.BeforeItem
                KeyNavigation.tab: cancel
                FontMetrics { id: lines; font: field.font }
            }
        }
    }
    // qmllint enable deferred-property-id

    function submitKey(event) {
        if (event.modifiers & Qt.ShiftModifier) {
            event.accepted = false;
            return;
        }
        event.accepted = true;
        dialog.accept();
    }

    // One row, one margin: the three buttons share a centre line.
    footer: Item {
        implicitHeight: buttons.implicitHeight + 8
        RowLayout {
            id: buttons
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.rightMargin: 16
            spacing: 8
            Item { Layout.fillWidth: true }
            FlatButton {
                id: cancel
                objectName: "import-cancel"
                text: ScreenTexts.cancel
                onClicked: dialog.reject()
            }
            FlatButton {
                objectName: "import-paste"
                text: ScreenTexts.fromClipboard
                onClicked: field.text = dialog.view.clipboardText()
            }
            AccentButton {
                objectName: "import-add"
                text: ScreenTexts.add
                onClicked: dialog.accept()
            }
        }
    }

    onAccepted: submitted(field.text)
}
