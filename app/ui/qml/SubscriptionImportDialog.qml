import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The add dialog: paste a link or a configuration; "Добавить" hands the text on.
Dialog {
    id: dialog

    required property var view
    // The text the user confirmed; the view model decides whether it adds anything.
    signal submitted(string text)

    title: "Добавить подписку"
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(480 + leftPadding + rightPadding, parent ? parent.width - 32 : 512)
    anchors.centerIn: parent
    background: Rectangle {
        radius: 20
        color: "#1A2030"
        border.color: "#2A3244"
    }
    Overlay.modal: Rectangle { color: "#A0060810" }
    header: Label {
        text: dialog.title
        font.pixelSize: 20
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

    contentItem: ColumnLayout {
        spacing: 6
        Label {
            text: "HTTPS-подписка, VLESS или JSON"
            font.pixelSize: 12
            color: Material.accent
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredWidth: 480
            Layout.preferredHeight: Math.min(Math.max(field.implicitHeight, field.font.pixelSize * 2 * 1.5 + 24),
                                             field.font.pixelSize * 5 * 1.5 + 24)
            TextArea {
                id: field
                objectName: "import-text"
                placeholderText: "Вставьте ссылку провайдера"
                wrapMode: TextEdit.WrapAnywhere
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                selectByMouse: true
                Accessible.name: "HTTPS-подписка, VLESS или JSON"
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            text: "Отмена"
            flat: true
            onClicked: dialog.reject()
        }
        Button {
            objectName: "import-paste"
            text: "Из буфера"
            flat: true
            onClicked: field.text = dialog.view.clipboardText()
        }
        AccentButton {
            objectName: "import-add"
            Layout.rightMargin: 16
            Layout.bottomMargin: 8
            text: "Добавить"
            onClicked: dialog.accept()
        }
    }

    onAccepted: submitted(field.text)
}
