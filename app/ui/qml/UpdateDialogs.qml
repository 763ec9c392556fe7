import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The updates' dialogs over the window: the prompt about a new release, the link dialog for when
// no browser could open it, and the licences page.
Item {
    id: dialogs

    // The update prompt, the link dialog and the update views; any may be null in a test window.
    required property UpdatePrompt prompt
    required property UpdateLinkDialog linkDialog
    required property UpdatesViewModel updates

    // A page or dialog of these lies over the home screen (the prompt itself is not counted: it
    // is what waits for the home screen). Visible, not opened: a popup counts as opened only
    // once its opening transition is over, and the prompt must not slip in before that.
    readonly property bool covering: link.visible || licenses.visible
    readonly property bool promptOpen: question.visible

    function openLicenses() { licenses.open(); }

    anchors.fill: parent

    Dialog {
        id: question
        objectName: "update-prompt"

        anchors.centerIn: parent
        width: Math.min(440, dialogs.width - 32)
        background: Rectangle { radius: Theme.radiusPanel; color: Theme.dialog; border.color: Theme.divider }
        Overlay.modal: Rectangle { color: Theme.scrim }
        header: RowLayout {
            spacing: 12
            UpdateIcon {
                Layout.leftMargin: 24
                Layout.topMargin: 22
                width: 24
                height: 24
                color: question.Material.accent
            }
            Label {
                Layout.fillWidth: true
                Layout.topMargin: 22
                Layout.rightMargin: 24
                text: dialogs.prompt ? dialogs.prompt.title : ""
                font.pixelSize: Theme.fontDialogTitle
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
            }
        }
        modal: true
        closePolicy: Popup.CloseOnEscape
        visible: dialogs.prompt !== null && dialogs.prompt.open
        // However it closes, the offer is put off.
        onClosed: if (dialogs.prompt && dialogs.prompt.open) dialogs.prompt.answer(false)

        contentItem: Label {
            text: dialogs.prompt ? dialogs.prompt.text : ""
            wrapMode: Text.WordWrap
            opacity: 0.85
        }
        footer: Flow {
            padding: 12
            spacing: 8
            layoutDirection: Qt.RightToLeft
            AccentButton {
                objectName: "update-prompt-open"
                text: dialogs.prompt ? dialogs.prompt.actionButton : ""
                onClicked: dialogs.prompt.answer(true)
            }
            FlatButton {
                objectName: "update-prompt-later"
                text: dialogs.prompt ? dialogs.prompt.laterButton : ""
                onClicked: dialogs.prompt.answer(false)
            }
        }
    }

    Dialog {
        id: link
        objectName: "update-link-dialog"

        anchors.centerIn: parent
        width: Math.min(420, dialogs.width - 32)
        height: Math.min(implicitHeight, dialogs.height - 32)
        background: Rectangle { radius: Theme.radiusPanel; color: Theme.dialog; border.color: Theme.divider }
        Overlay.modal: Rectangle { color: Theme.scrim }
        header: Label {
            text: dialogs.linkDialog ? dialogs.linkDialog.title : ""
            font.pixelSize: Theme.fontDialogTitle
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
            leftPadding: 24
            rightPadding: 24
            topPadding: 22
            bottomPadding: 4
        }
        modal: true
        closePolicy: Popup.CloseOnEscape
        visible: dialogs.linkDialog !== null && dialogs.linkDialog.open
        onClosed: if (dialogs.linkDialog) dialogs.linkDialog.close()

        contentItem: ScrollView {
            contentWidth: availableWidth
            ColumnLayout {
                width: parent.width
                spacing: 12
                Label {
                    Layout.fillWidth: true
                    text: dialogs.linkDialog ? dialogs.linkDialog.text : ""
                    wrapMode: Text.WordWrap
                    opacity: 0.85
                }
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 220
                    implicitHeight: 220
                    color: Theme.qrGround
                    QrCode {
                        objectName: "update-link-qr"
                        anchors.fill: parent
                        text: dialogs.linkDialog ? dialogs.linkDialog.link : ""
                    }
                }
                // Selectable, so the link can be copied in parts too.
                TextEdit {
                    objectName: "update-link-text"
                    Layout.fillWidth: true
                    text: dialogs.linkDialog ? dialogs.linkDialog.link : ""
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    color: Theme.textStrong
                    selectionColor: link.Material.accent
                    font.pixelSize: Theme.fontNote
                }
            }
        }
        footer: Flow {
            padding: 12
            spacing: 8
            layoutDirection: Qt.RightToLeft
            FlatButton {
                objectName: "update-link-close"
                text: dialogs.linkDialog ? dialogs.linkDialog.closeButton : ""
                onClicked: dialogs.linkDialog.close()
            }
            FlatButton {
                objectName: "update-link-copy"
                text: dialogs.linkDialog ? dialogs.linkDialog.copyButton : ""
                Material.foreground: Material.accent
                onClicked: dialogs.linkDialog.copy()
            }
        }
    }

    Popup {
        id: licenses
        objectName: "licenses-page"

        // The whole window, over its header too: a page of its own.
        parent: Overlay.overlay
        x: 0
        y: 0
        width: licenses.parent ? licenses.parent.width : 0
        height: licenses.parent ? licenses.parent.height : 0
        modal: true
        closePolicy: Popup.CloseOnEscape
        padding: 0
        background: Rectangle { color: Theme.window }

        contentItem: ColumnLayout {
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                IconButton {
                    objectName: "licenses-close"
                    glyph: "←"
                    tip: ScreenTexts.close
                    onClicked: licenses.close()
                }
                Label {
                    Layout.fillWidth: true
                    text: dialogs.updates ? dialogs.updates.licensesTitle : ""
                    font.pixelSize: Theme.fontWindowTitle
                    font.weight: Font.Bold
                }
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                text: dialogs.updates ? dialogs.updates.versionLine : ""
                color: Theme.textMuted
                font.pixelSize: Theme.fontNote
            }
            ListView {
                objectName: "licenses-list"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.topMargin: 8
                clip: true
                spacing: 16
                model: dialogs.updates ? dialogs.updates.licenses : []
                // The delegate's own data, which the linter of Qt 6.4 cannot follow inside a
                // popup's deferred content.
                // qmllint disable unqualified
                delegate: ColumnLayout {
                    required property var modelData
                    x: 24
                    width: ListView.view.width - 48
                    spacing: 4
                    Label {
                        Layout.fillWidth: true
                        text: modelData.name
                        font.pixelSize: Theme.fontEmphasis
                        font.weight: Font.DemiBold
                        wrapMode: Text.WordWrap
                    }
                    Label {
                        Layout.fillWidth: true
                        text: modelData.text
                        color: Theme.textMuted
                        font.pixelSize: Theme.fontNote
                        wrapMode: Text.WordWrap
                    }
                }
                // qmllint enable unqualified
            }
        }
    }
}
