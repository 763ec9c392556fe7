import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane
import Qt.labs.platform as Platform

// The sheets, pages and dialogs that lie over the home screen, each shown when the presenter or
// the home screen asks for it.
Item {
    id: overlays

    required property ApplicationWindow mainWindow
    required property LumivaneApp app
    required property QmlPresenter presenter
    readonly property HomeViewModel view: app.home.view

    // One of them covers the list, so a message for the list also goes on the notice line.
    // A dialog closing as the message arrives (the add dialog's own result) no longer covers it.
    readonly property bool listCovered: settings.opened || importDialog.opened
                                        || disclosure.opened || login.opened || failure.opened
                                        || logout.opened || devices.opened || deletion.opened
                                        || deletionCode.opened || outsideNetwork.opened
                                        || networkQuestion.opened || connectionHelp.opened
                                        || permissionReminder.opened
                                        || updateDialogs.covering || updateDialogs.promptOpen
                                        || tariffPage.visible
                                        || vipDay.opened
    // One of them lies over the home screen, counted from the moment it starts opening (one
    // closing for another to open never leaves a gap).
    readonly property bool covering: settings.visible || importDialog.visible
                                     || disclosure.visible || login.visible || failure.visible
                                     || logout.visible || devices.visible || deletion.visible
                                     || deletionCode.visible
                                     || outsideNetwork.visible || networkQuestion.visible
                                     || connectionHelp.visible || tariffPage.visible
                                     || permissionReminder.visible
                                     || vipDay.visible
                                     || storePage.visible
                                     || updateDialogs.covering
    // The update prompt is open.
    readonly property bool promptOpen: updateDialogs.promptOpen

    function openSettings() { settings.open(); }
    function openImport() { importDialog.open(); }

    SubscriptionImportDialog {
        id: importDialog
        objectName: "import-dialog"
        parent: Overlay.overlay
        view: overlays.view
        // Closed before the text is handed on: a message about it belongs to the list.
        onSubmitted: (text) => {
            importDialog.close();
            overlays.view.addSubscription(text);
        }
    }

    SettingsSheet {
        id: settings
        objectName: "settings-sheet"
        view: overlays.view
        presenter: overlays.presenter
        updates: overlays.app.home.updates
        permission: overlays.app.home.wireGuard.permission
        onLicensesRequested: {
            settings.close();
            updateDialogs.openLicenses();
        }
    }

    LoginPage {
        id: login
        objectName: "login-page"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: overlays.mainWindow.width
        height: overlays.mainWindow.height
        // Below the disclosure, which the page may ask for.
        z: 1
        page: overlays.presenter.loginPage
        visible: overlays.presenter.loginPage !== null
    }

    PromptDialog {
        id: devices
        objectName: "devices-dialog"

        readonly property DevicesViewModel model: overlays.presenter.devicesDialog

        preferredWidth: 420
        title: devices.model ? devices.model.title : ""
        visible: devices.model !== null
        onClosed: if (devices.model) devices.model.close()

        contentItem: ScrollView {
            contentWidth: availableWidth
            ColumnLayout {
                width: parent.width
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: devices.model ? devices.model.error : ""
                    color: Theme.warning
                    wrapMode: Text.WordWrap
                }
                // The rows reach the dialog across the delegate's edge, which the linter of Qt
                // 6.4 cannot follow.
                // qmllint disable unqualified
                Repeater {
                    model: devices.model ? devices.model.rows : []
                    DeviceRow {
                        Layout.fillWidth: true
                        revokeTooltip: devices.model ? devices.model.revokeTooltip : ""
                        onRevokeClicked: (id) => devices.model.revoke(id)
                    }
                }
                // qmllint enable unqualified
            }
        }
        footer: Flow {
            padding: 12
            layoutDirection: Qt.RightToLeft
            FlatButton {
                text: devices.model ? devices.model.closeLabel : ""
                onClicked: devices.close()
            }
        }
    }

    PromptDialog {
        id: permissionReminder
        objectName: "permission-reminder"

        readonly property PermissionCardViewModel model: overlays.presenter.permissionReminder

        preferredWidth: 440
        title: permissionReminder.model ? permissionReminder.model.dialogTitle : ""
        visible: permissionReminder.model !== null
        onClosed: if (permissionReminder.model) permissionReminder.model.close()

        contentItem: ScrollView {
            contentWidth: availableWidth
            PermissionCard {
                width: parent.width
                model: permissionReminder.model
            }
        }
        footer: Flow {
            padding: 12
            layoutDirection: Qt.RightToLeft
            FlatButton {
                objectName: "permission-reminder-close"
                text: permissionReminder.model ? permissionReminder.model.dialogButton : ""
                onClicked: permissionReminder.close()
            }
        }
    }

    PromptDialog {
        id: deletion
        objectName: "deletion-question"

        visible: overlays.presenter.deletionOpen
        title: overlays.presenter.deletionTitle
        onClosed: overlays.presenter.answerDeletion(false)

        contentItem: ScrollView {
            contentWidth: availableWidth
            Label {
                width: parent.width
                text: overlays.presenter.deletionText
                wrapMode: Text.WordWrap
                opacity: 0.85
            }
        }
        footer: Flow {
            padding: 12
            spacing: 8
            layoutDirection: Qt.RightToLeft

            AccentButton {
                text: overlays.presenter.deletionButton
                onClicked: overlays.presenter.answerDeletion(true)
            }
            FlatButton {
                text: overlays.presenter.logoutCancelButton
                onClicked: overlays.presenter.answerDeletion(false)
            }
        }
    }

    PromptDialog {
        id: deletionCode
        objectName: "deletion-code"

        readonly property DeletionCodeViewModel model: overlays.presenter.deletionCode

        focus: true
        title: deletionCode.model ? deletionCode.model.title : ""
        // Never closed by a click beside it, nor at all while the code is being checked.
        closePolicy: deletionCode.model && deletionCode.model.busy ? Popup.NoAutoClose
                                                                   : Popup.CloseOnEscape
        visible: deletionCode.model !== null
        onClosed: if (deletionCode.model) deletionCode.model.cancel()

        contentItem: ColumnLayout {
            spacing: 10
            Label {
                Layout.fillWidth: true
                text: deletionCode.model ? deletionCode.model.text : ""
                wrapMode: Text.WordWrap
                opacity: 0.85
            }
            TextField {
                objectName: "deletion-email-code"
                Layout.fillWidth: true
                // Typing starts here as soon as the dialog opens.
                focus: true
                placeholderText: deletionCode.model ? deletionCode.model.codeLabel : ""
                inputMethodHints: Qt.ImhDigitsOnly
                maximumLength: 6
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
                text: deletionCode.model ? deletionCode.model.code : ""
                enabled: deletionCode.model !== null && !deletionCode.model.busy
                onTextEdited: deletionCode.model.code = text
                onAccepted: deletionCode.model.submit()
            }
            Label {
                Layout.fillWidth: true
                visible: text.length > 0
                text: deletionCode.model ? deletionCode.model.error : ""
                color: Theme.warning
                wrapMode: Text.WordWrap
            }
        }
        footer: Flow {
            padding: 12
            spacing: 8
            layoutDirection: Qt.RightToLeft

            AccentButton {
                text: deletionCode.model ? deletionCode.model.confirmButton : ""
                enabled: deletionCode.model !== null && !deletionCode.model.busy
                onClicked: deletionCode.model.submit()
            }
            FlatButton {
                text: deletionCode.model ? deletionCode.model.cancelButton : ""
                enabled: deletionCode.model !== null && !deletionCode.model.busy
                onClicked: deletionCode.model.cancel()
            }
        }
    }

    PromptDialog {
        id: logout
        objectName: "logout-confirmation"

        visible: overlays.presenter.logoutOpen
        title: overlays.presenter.logoutTitle
        onClosed: overlays.presenter.answerLogout(false)

        contentItem: Label {
            text: overlays.presenter.logoutText
            wrapMode: Text.WordWrap
            opacity: 0.85
        }
        footer: Flow {
            padding: 12
            spacing: 8
            layoutDirection: Qt.RightToLeft

            AccentButton {
                text: overlays.presenter.logoutButton
                onClicked: overlays.presenter.answerLogout(true)
            }
            FlatButton {
                text: overlays.presenter.logoutCancelButton
                onClicked: overlays.presenter.answerLogout(false)
            }
        }
    }

    PromptDialog {
        id: failure
        objectName: "subscription-failure"

        visible: overlays.presenter.failureOpen
        title: overlays.presenter.failureTitle
        onClosed: overlays.presenter.answerFailure(false)

        contentItem: Label {
            text: overlays.presenter.failureText
            wrapMode: Text.WordWrap
            opacity: 0.85
        }
        footer: Flow {
            padding: 12
            spacing: 8
            layoutDirection: Qt.RightToLeft

            AccentButton {
                text: overlays.presenter.failureActButton
                onClicked: overlays.presenter.answerFailure(true)
            }
            FlatButton {
                text: overlays.presenter.failureStayButton
                onClicked: overlays.presenter.answerFailure(false)
            }
        }
    }

    PromptDialog {
        id: outsideNetwork
        objectName: "outside-network"

        visible: overlays.presenter.outsideNetworkOpen
        title: ScreenTexts.outsideNetworkTitle
        onClosed: overlays.presenter.closeOutsideNetwork()

        contentItem: Label {
            text: overlays.presenter.outsideNetworkText
            wrapMode: Text.WordWrap
            opacity: 0.85
        }
        footer: Flow {
            padding: 12
            layoutDirection: Qt.RightToLeft
            AccentButton {
                text: ScreenTexts.understood
                onClicked: overlays.presenter.closeOutsideNetwork()
            }
        }
    }

    PromptDialog {
        id: networkQuestion
        objectName: "network-question"

        visible: overlays.presenter.networkQuestionOpen
        title: ScreenTexts.networkQuestion
        onClosed: overlays.presenter.answerNetwork(-1)

        contentItem: ColumnLayout {
            spacing: 4
            // The choices reach the presenter across the delegate's edge, which the linter of
            // Qt 6.4 cannot follow.
            // qmllint disable unqualified
            Repeater {
                model: overlays.presenter.networkChoices
                ItemDelegate {
                    required property string modelData
                    required property int index

                    objectName: "network-choice-" + index
                    Layout.fillWidth: true
                    text: modelData
                    onClicked: overlays.presenter.answerNetwork(index)
                }
            }
            // qmllint enable unqualified
        }
        footer: Flow {
            padding: 12
            layoutDirection: Qt.RightToLeft
            FlatButton {
                text: ScreenTexts.cancel
                onClicked: overlays.presenter.answerNetwork(-1)
            }
        }
    }

    PromptDialog {
        id: connectionHelp
        objectName: "connection-help"

        visible: overlays.presenter.helpOpen
        title: ScreenTexts.connectionHelpTitle
        onClosed: overlays.presenter.answerHelp(false)

        contentItem: ScrollView {
            contentWidth: availableWidth
            Label {
                width: parent.width
                text: overlays.presenter.helpText
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                opacity: 0.85
            }
        }
        footer: Flow {
            padding: 12
            spacing: 8
            layoutDirection: Qt.RightToLeft

            AccentButton {
                objectName: "connection-help-action"
                visible: text.length > 0
                text: overlays.presenter.helpAction
                onClicked: overlays.presenter.answerHelp(true)
            }
            FlatButton {
                objectName: "connection-help-close"
                text: ScreenTexts.close
                onClicked: overlays.presenter.answerHelp(false)
            }
        }
    }

    PromptDialog {
        id: disclosure
        z: 2

        visible: overlays.presenter.disclosureOpen
        title: overlays.presenter.disclosureTitle
        onRejected: overlays.presenter.answerDisclosure(false)
        onClosed: overlays.presenter.answerDisclosure(false)

        contentItem: ColumnLayout {
            spacing: 12

            Repeater {
                model: overlays.presenter.disclosureParagraphs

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

            AccentButton {
                text: overlays.presenter.acceptButton
                onClicked: overlays.presenter.answerDisclosure(true)
            }
            FlatButton {
                text: overlays.presenter.declineButton
                onClicked: overlays.presenter.answerDisclosure(false)
            }
            FlatButton {
                text: overlays.presenter.privacyButton
                onClicked: overlays.presenter.openPrivacyPage()
            }
        }
    }

    UpdateDialogs {
        id: updateDialogs
        prompt: overlays.app.home.updatePrompt
        linkDialog: overlays.presenter.updateLink
        updates: overlays.app.home.updates
    }
    TariffPage {
        id: tariffPage
        objectName: "tariff-page"
        parent: Overlay.overlay
        width: overlays.mainWindow.width
        height: overlays.mainWindow.height
        page: overlays.presenter.tariffPage
        reducedMotion: overlays.app.reducedMotion
        visible: overlays.presenter.tariffPage !== null
    }
    StoreSubscriptionsPage {
        id: storePage
        objectName: "store-page"
        parent: Overlay.overlay
        width: overlays.mainWindow.width
        height: overlays.mainWindow.height
        page: overlays.presenter.storePage
        reducedMotion: overlays.app.reducedMotion
        visible: overlays.presenter.storePage !== null
    }
    // The day-pass offer, when nothing else (the update prompt included) lies over the home screen.
    VipDayDialog {
        id: vipDay
        objectName: "vip-day-dialog"
        model: overlays.app.home.vipDay.dialog
    }

    // The WireGuard tab's file picker, opened while the presenter waits for a file.
    // The desktop's own file dialog, or Qt Widgets' one where the desktop offers none (Qt
    // Quick's stand-in drew without a background over the page).
    Platform.FileDialog {
        objectName: "wireguard-file-dialog"
        title: "Выбрать файл .conf"
        fileMode: Platform.FileDialog.OpenFile
        nameFilters: ["WireGuard (*.conf)"]
        readonly property bool wanted: overlays.presenter.wireGuardFileOpen
        onWantedChanged: if (wanted) open()
        Component.onCompleted: if (wanted) open()
        onAccepted: overlays.presenter.answerWireGuardFile(file)
        onRejected: overlays.presenter.answerWireGuardFile("")
    }
}
