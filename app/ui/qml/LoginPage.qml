import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The login page over the whole window: sign-in by a code or link sent by e-mail, by password,
// or by a QR code confirmed on a phone. The form is at most 480 pixels wide.
Popup {
    id: popup

    // The page's state; null while no login is open.
    property LoginViewModel page: null

    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    background: Rectangle { color: Theme.window }
    onClosed: if (popup.page) popup.page.close()
    // Typing starts in the first field the page shows.
    onOpened: if (email.visible) email.forceActiveFocus()

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            id: form
            x: (scroll.availableWidth - width) / 2
            width: Math.min(480, scroll.availableWidth - 2 * Theme.pagePadding)
            spacing: 14

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: Theme.pagePadding
                Label {
                    objectName: "login-title"
                    Layout.fillWidth: true
                    text: popup.page ? popup.page.title : ""
                    font.pixelSize: Theme.fontWindowTitle
                    font.weight: Font.Bold
                    wrapMode: Text.WordWrap
                }
                IconButton {
                    objectName: "login-close"
                    glyph: "\u2715"
                    font.pixelSize: Theme.fontSmallGlyph
                    tip: popup.page ? popup.page.closeLabel : ""
                    onClicked: popup.close()
                }
            }
            Label {
                Layout.fillWidth: true
                text: popup.page ? popup.page.heading : ""
                font.pixelSize: Theme.fontSection
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
            }
            Label {
                Layout.fillWidth: true
                text: popup.page ? popup.page.intro : ""
                color: Theme.textMuted
                wrapMode: Text.WordWrap
            }

            // The e-mail form: a code and link, or a password.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 12
                visible: popup.page !== null && !popup.page.showsQr

                TextField {
                    id: email
                    objectName: "login-email"
                    Layout.fillWidth: true
                    placeholderText: popup.page ? popup.page.emailLabel : ""
                    text: popup.page ? popup.page.email : ""
                    enabled: popup.page !== null && !popup.page.busy
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText
                    onTextEdited: popup.page.email = text
                    onAccepted: {
                        if (popup.page.passwordMode)
                            password.forceActiveFocus();
                        else if (!popup.page.challengePending)
                            popup.page.request();
                    }
                }
                TextField {
                    id: password
                    objectName: "login-password"
                    Layout.fillWidth: true
                    visible: popup.page !== null && popup.page.passwordMode
                    placeholderText: popup.page ? popup.page.passwordLabel : ""
                    echoMode: TextInput.Password
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                    text: popup.page ? popup.page.password : ""
                    enabled: popup.page !== null && !popup.page.busy
                    onTextEdited: popup.page.password = text
                    onAccepted: popup.page.loginWithPassword()
                    onVisibleChanged: if (visible && email.text.length > 0) forceActiveFocus()
                }
                TextField {
                    id: code
                    objectName: "login-code"
                    Layout.fillWidth: true
                    visible: popup.page !== null && !popup.page.passwordMode
                             && popup.page.challengePending
                    placeholderText: popup.page ? popup.page.codeLabel : ""
                    inputMethodHints: Qt.ImhDigitsOnly
                    maximumLength: 6
                    validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
                    text: popup.page ? popup.page.code : ""
                    enabled: popup.page !== null && !popup.page.busy
                    onTextEdited: popup.page.code = text
                    onAccepted: popup.page.verify()
                    // The code is what the user types next once the mail is on its way.
                    onVisibleChanged: if (visible) forceActiveFocus()
                }
                Label {
                    Layout.fillWidth: true
                    visible: code.visible
                    text: popup.page ? popup.page.linkHint : ""
                    color: Theme.textMuted
                    font.pixelSize: Theme.fontNote
                    wrapMode: Text.WordWrap
                }
                AccentButton {
                    objectName: "login-submit"
                    Layout.fillWidth: true
                    text: !popup.page ? ""
                          : popup.page.passwordMode || popup.page.challengePending
                            ? popup.page.signInButton : popup.page.requestButton
                    enabled: popup.page !== null && !popup.page.busy
                    onClicked: {
                        if (popup.page.passwordMode)
                            popup.page.loginWithPassword();
                        else if (popup.page.challengePending)
                            popup.page.verify();
                        else
                            popup.page.request();
                    }
                }
                FlatButton {
                    objectName: "login-resend"
                    visible: code.visible
                    text: popup.page ? popup.page.resendButton : ""
                    enabled: popup.page !== null && !popup.page.busy
                    onClicked: popup.page.request()
                }
            }

            // The QR code for a phone.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 12
                visible: popup.page !== null && popup.page.showsQr

                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    visible: popup.page !== null && popup.page.verificationUri.length > 0
                    implicitWidth: 240
                    implicitHeight: 240
                    color: Theme.qrGround
                    QrCode {
                        objectName: "login-qr"
                        anchors.fill: parent
                        text: popup.page ? popup.page.verificationUri : ""
                    }
                }
                Label {
                    objectName: "login-user-code"
                    Layout.alignment: Qt.AlignHCenter
                    visible: text.length > 0
                    text: popup.page ? popup.page.userCode : ""
                    font.pixelSize: Theme.fontWindowTitle + 6
                    font.weight: Font.Bold
                    font.letterSpacing: 4
                }
                Label {
                    Layout.fillWidth: true
                    text: popup.page ? popup.page.qrHint : ""
                    color: Theme.textMuted
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }
                FlatButton {
                    Layout.alignment: Qt.AlignHCenter
                    text: popup.page ? popup.page.newQrButton : ""
                    enabled: popup.page !== null && !popup.page.busy
                    onClicked: popup.page.startTv()
                }
            }

            FlatButton {
                objectName: "login-switch"
                visible: popup.page !== null && popup.page.switchVisible
                text: popup.page ? popup.page.switchLabel : ""
                enabled: popup.page !== null && !popup.page.busy
                onClicked: popup.page.switchLoginMethod()
            }
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                visible: running
                running: popup.page !== null && popup.page.busy
            }
            Label {
                objectName: "login-error"
                Layout.fillWidth: true
                Layout.bottomMargin: Theme.pagePadding
                visible: text.length > 0
                text: popup.page ? popup.page.error : ""
                color: Theme.warning
                wrapMode: Text.WordWrap
            }
        }
    }
}
