import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane
import Qt.labs.platform as Platform

ApplicationWindow {
    id: window

    required property LumivaneApp app
    required property QmlPresenter presenter

    // Wide enough for the one-row subscription cards (420 px of card).
    width: 480
    height: 720
    visible: true
    title: app.title

    Material.theme: Material.Dark
    Material.accent: app.seedColor
    Material.primary: app.seedColor
    font.family: app.fontFamily
    font.capitalization: Font.MixedCase

    readonly property HomeViewModel view: app.home.view
    readonly property int animationMs: app.reducedMotion ? 0 : Theme.powerMotionMs

    color: Theme.window
    minimumWidth: 360
    minimumHeight: 520

    header: ToolBar {
        Material.background: Theme.window
        Material.elevation: 0
        topPadding: 8
        bottomPadding: 8

        // The same column as the tab's content, so title and gear line up with the cards on
        // wide windows too.
        ColumnLayout {
            width: Math.min(parent.width - 32, Theme.contentMaxWidth)
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: window.app.title
                    font.pixelSize: Theme.fontWindowTitle
                    font.weight: Font.Bold
                }
                IconButton {
                    objectName: "settings"
                    tip: ScreenTexts.settings
                    onClicked: settings.open()
                    GearIcon {
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        color: Theme.textStrong
                    }
                }
            }
            TabBar {
                id: tabs
                objectName: "vpn-tabs"
                Layout.preferredWidth: 280
                Layout.bottomMargin: 4
                currentIndex: window.view.showWireGuard ? 1 : 0
                background: Rectangle { radius: Theme.radiusMedium; color: Theme.tabBar; border.color: Theme.tabBarEdge }
                SegmentButton {
                    objectName: "tab-vless"
                    text: ScreenTexts.vlessTab
                    onClicked: window.view.selectTab(false)
                }
                SegmentButton {
                    objectName: "tab-wireguard"
                    text: ScreenTexts.wireGuardTab
                    onClicked: window.view.selectTab(true)
                }
            }
        }
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: window.view.showWireGuard ? 1 : 0

        Loader {
            active: window.view.keepTabsBuilt || !window.view.showWireGuard
            // The tab is created in this file's context and reaches its ids, which the linter of
            // Qt 6.4 cannot follow across a component's edge.
            // qmllint disable unqualified
            sourceComponent: VlessTab {
                view: window.view
                updates: window.app.home.updates
                // A hidden tab's animations stay paused.
                animationMs: window.view.showWireGuard ? 0 : window.animationMs
                onAddRequested: importDialog.open()
            }
            // qmllint enable unqualified
        }
        Loader {
            active: window.view.keepTabsBuilt || window.view.showWireGuard
            // qmllint disable unqualified
            sourceComponent: WireGuardTab {
                view: app.home.wireGuard
                onScanRequested: window.scanQrCode((text) => view.importScanned(text))
            }
            // qmllint enable unqualified
        }
    }

    // The WireGuard tab's file picker, opened while the presenter waits for a file.
    // The desktop's own file dialog, or Qt Widgets' one where the desktop offers none (Qt
    // Quick's stand-in drew without a background over the page).
    Platform.FileDialog {
        id: wireGuardFile
        objectName: "wireguard-file-dialog"
        title: "Выбрать файл .conf"
        fileMode: Platform.FileDialog.OpenFile
        nameFilters: ["WireGuard (*.conf)"]
        readonly property bool wanted: window.presenter.wireGuardFileOpen
        onWantedChanged: if (wanted) open()
        onAccepted: window.presenter.answerWireGuardFile(file)
        onRejected: window.presenter.answerWireGuardFile("")
    }

    SubscriptionImportDialog {
        id: importDialog
        objectName: "import-dialog"
        parent: Overlay.overlay
        view: window.view
        // Closed before the text is handed on: a message about it belongs to the list.
        onSubmitted: (text) => {
            importDialog.close();
            window.view.addSubscription(text);
        }
    }

    // The QR scanner page for a caller that wants a scanned text: `onResult` gets the code's text,
    // or "" when the page is closed without one. A new page for every scan, so its once-only
    // state starts fresh. The page, and the camera modules it imports, load on the first scan
    // rather than with the window, as does the scanner's own library.
    function scanQrCode(onResult) {
        if (!window.presenter.loadScanner()) {
            onResult("");
            return;
        }
        const component = Qt.createComponent("ScanPage.qml");
        const page = component.status === Component.Ready
                         ? component.createObject(Overlay.overlay) : null;
        if (!page) {
            console.warn("ScanPage:", component.errorString());
            onResult("");
            return;
        }
        page.finished.connect((text) => onResult(text));
        page.cancelled.connect(() => onResult(""));
        // At quit the window closes the page while tearing it down; it goes with the window then.
        page.closed.connect(() => {
            if (window)
                window.scanOpen = false;
            if (typeof page.destroy === "function")
                page.destroy();
        });
        window.scanOpen = true;
        page.open();
    }
    // The scanner page lies over the home screen.
    property bool scanOpen: false

    SettingsSheet {
        id: settings
        objectName: "settings-sheet"
        view: window.view
        presenter: window.presenter
        updates: window.app.home.updates
        permission: window.app.home.wireGuard.permission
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
        width: window.width
        height: window.height
        // Below the disclosure, which the page may ask for.
        z: 1
        page: window.presenter.loginPage
        visible: window.presenter.loginPage !== null
    }

    PromptDialog {
        id: devices
        objectName: "devices-dialog"

        readonly property DevicesViewModel model: window.presenter.devicesDialog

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

        readonly property PermissionCardViewModel model: window.presenter.permissionReminder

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

        visible: window.presenter.deletionOpen
        title: window.presenter.deletionTitle
        onClosed: window.presenter.answerDeletion(false)

        contentItem: ScrollView {
            contentWidth: availableWidth
            Label {
                width: parent.width
                text: window.presenter.deletionText
                wrapMode: Text.WordWrap
                opacity: 0.85
            }
        }
        footer: Flow {
            padding: 12
            spacing: 8
            layoutDirection: Qt.RightToLeft

            AccentButton {
                text: window.presenter.deletionButton
                onClicked: window.presenter.answerDeletion(true)
            }
            FlatButton {
                text: window.presenter.logoutCancelButton
                onClicked: window.presenter.answerDeletion(false)
            }
        }
    }

    PromptDialog {
        id: deletionCode
        objectName: "deletion-code"

        readonly property DeletionCodeViewModel model: window.presenter.deletionCode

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

        visible: window.presenter.logoutOpen
        title: window.presenter.logoutTitle
        onClosed: window.presenter.answerLogout(false)

        contentItem: Label {
            text: window.presenter.logoutText
            wrapMode: Text.WordWrap
            opacity: 0.85
        }
        footer: Flow {
            padding: 12
            spacing: 8
            layoutDirection: Qt.RightToLeft

            AccentButton {
                text: window.presenter.logoutButton
                onClicked: window.presenter.answerLogout(true)
            }
            FlatButton {
                text: window.presenter.logoutCancelButton
                onClicked: window.presenter.answerLogout(false)
            }
        }
    }

    PromptDialog {
        id: failure
        objectName: "subscription-failure"

        visible: window.presenter.failureOpen
        title: window.presenter.failureTitle
        onClosed: window.presenter.answerFailure(false)

        contentItem: Label {
            text: window.presenter.failureText
            wrapMode: Text.WordWrap
            opacity: 0.85
        }
        footer: Flow {
            padding: 12
            spacing: 8
            layoutDirection: Qt.RightToLeft

            AccentButton {
                text: window.presenter.failureActButton
                onClicked: window.presenter.answerFailure(true)
            }
            FlatButton {
                text: window.presenter.failureStayButton
                onClicked: window.presenter.answerFailure(false)
            }
        }
    }

    PromptDialog {
        id: outsideNetwork
        objectName: "outside-network"

        visible: window.presenter.outsideNetworkOpen
        title: ScreenTexts.outsideNetworkTitle
        onClosed: window.presenter.closeOutsideNetwork()

        contentItem: Label {
            text: window.presenter.outsideNetworkText
            wrapMode: Text.WordWrap
            opacity: 0.85
        }
        footer: Flow {
            padding: 12
            layoutDirection: Qt.RightToLeft
            AccentButton {
                text: ScreenTexts.understood
                onClicked: window.presenter.closeOutsideNetwork()
            }
        }
    }

    PromptDialog {
        id: networkQuestion
        objectName: "network-question"

        visible: window.presenter.networkQuestionOpen
        title: ScreenTexts.networkQuestion
        onClosed: window.presenter.answerNetwork(-1)

        contentItem: ColumnLayout {
            spacing: 4
            // The choices reach the presenter across the delegate's edge, which the linter of
            // Qt 6.4 cannot follow.
            // qmllint disable unqualified
            Repeater {
                model: window.presenter.networkChoices
                ItemDelegate {
                    required property string modelData
                    required property int index

                    objectName: "network-choice-" + index
                    Layout.fillWidth: true
                    text: modelData
                    onClicked: window.presenter.answerNetwork(index)
                }
            }
            // qmllint enable unqualified
        }
        footer: Flow {
            padding: 12
            layoutDirection: Qt.RightToLeft
            FlatButton {
                text: ScreenTexts.cancel
                onClicked: window.presenter.answerNetwork(-1)
            }
        }
    }

    PromptDialog {
        id: connectionHelp
        objectName: "connection-help"

        visible: window.presenter.helpOpen
        title: ScreenTexts.connectionHelpTitle
        onClosed: window.presenter.answerHelp(false)

        contentItem: ScrollView {
            contentWidth: availableWidth
            Label {
                width: parent.width
                text: window.presenter.helpText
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
                text: window.presenter.helpAction
                onClicked: window.presenter.answerHelp(true)
            }
            FlatButton {
                objectName: "connection-help-close"
                text: ScreenTexts.close
                onClicked: window.presenter.answerHelp(false)
            }
        }
    }

    PromptDialog {
        id: disclosure
        z: 2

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

            AccentButton {
                text: window.presenter.acceptButton
                onClicked: window.presenter.answerDisclosure(true)
            }
            FlatButton {
                text: window.presenter.declineButton
                onClicked: window.presenter.answerDisclosure(false)
            }
            FlatButton {
                text: window.presenter.privacyButton
                onClicked: window.presenter.openPrivacyPage()
            }
        }
    }

    // F5 and Ctrl+R refresh every subscription, as pulling the list does.
    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        enabled: window.view.loaded
        onActivated: window.view.refreshAll()
    }

    // Every message the list shows is brought into view where the person is looking: the list
    // scrolls to it, and while a sheet or dialog covers the list (or the other tab is shown) the
    // same text also shows on the notice line above them.
    // A dialog closing as the message arrives (the add dialog's own result) no longer covers it.
    readonly property bool listCovered: settings.opened || importDialog.opened
                                        || disclosure.opened || login.opened || failure.opened || logout.opened
                                        || devices.opened || deletion.opened
                                        || deletionCode.opened || outsideNetwork.opened
                                        || networkQuestion.opened || connectionHelp.opened
                                        || permissionReminder.opened
                                        || updateDialogs.covering || updateDialogs.promptOpen
                                        || tariffPage.visible
                                        || vipDay.opened
                                        || window.view.showWireGuard
    Connections {
        target: window.view
        function onMessageShown(text) {
            if (window.listCovered)
                notice.show(text);
        }
        function onOpenFailed(text) { notice.show(text); }
    }
    Connections {
        target: window.presenter
        function onOpenFailed(text) { notice.show(text); }
    }
    // Updates: the prompt waits until no other page or dialog lies over the home screen, counted
    // from the moment one starts opening (one closing for another to open never leaves a gap).
    UpdateDialogs {
        id: updateDialogs
        prompt: window.app.home.updatePrompt
        linkDialog: window.presenter.updateLink
        updates: window.app.home.updates
    }
    readonly property bool homeOnTop: !(settings.visible || importDialog.visible
                                        || disclosure.visible || login.visible || failure.visible
                                        || logout.visible || devices.visible || deletion.visible
                                        || deletionCode.visible || window.scanOpen
                                        || outsideNetwork.visible || networkQuestion.visible
                                        || connectionHelp.visible || tariffPage.visible
                                        || permissionReminder.visible
                                        || vipDay.visible
                                        || storePage.visible
                                        || updateDialogs.covering)
    Binding {
        target: window.app.home.updatePrompt
        property: "homeOnTop"
        value: window.homeOnTop
        when: window.app.home.updatePrompt !== null
    }
    // The tariff page, and the card that greets paid access at the top of the home screen: a
    // new card for every success, so its animation starts again.
    TariffPage {
        id: tariffPage
        objectName: "tariff-page"
        parent: Overlay.overlay
        width: window.width
        height: window.height
        page: window.presenter.tariffPage
        reducedMotion: window.app.reducedMotion
        visible: window.presenter.tariffPage !== null
    }
    StoreSubscriptionsPage {
        id: storePage
        objectName: "store-page"
        parent: Overlay.overlay
        width: window.width
        height: window.height
        page: window.presenter.storePage
        reducedMotion: window.app.reducedMotion
        visible: window.presenter.storePage !== null
    }
    Repeater {
        model: window.app.home.purchase.visible ? [window.app.home.purchase.key] : []
        // The card reaches the window's ids across the delegate's edge (see the tabs above).
        // qmllint disable unqualified
        delegate: PurchaseSuccessCard {
            objectName: "purchase-success"
            parent: window.contentItem
            width: Math.min(window.width - 32, Theme.contentMaxWidth)
            x: (window.width - width) / 2
            y: 8
            z: 50
            title: window.app.home.purchase.title
            message: window.app.home.purchase.message
            closeTip: window.app.home.purchase.closeTip
            reducedMotion: window.app.reducedMotion
            onCloseClicked: window.app.home.purchase.close()
        }
        // qmllint enable unqualified
    }

    // The day-pass offer, when nothing else (the update prompt included) lies over the home screen.
    VipDayDialog {
        id: vipDay
        objectName: "vip-day-dialog"
        model: window.app.home.vipDay.dialog
    }
    Binding {
        target: window.app.home.vipDay
        property: "homeOnTop"
        value: window.homeOnTop && !updateDialogs.promptOpen
    }
    Connections {
        target: window.app.home.vipDay
        function onSnack(text, durationMs) {
            vipDaySnack.showMs = durationMs;
            vipDaySnack.show(text);
        }
    }

    NoticeLine {
        id: notice
        objectName: "notice-line"
        parent: Overlay.overlay
    }
    // The day-pass offer's short message (its payment page did not open).
    NoticeLine {
        id: vipDaySnack
        objectName: "vip-day-snack"
        parent: Overlay.overlay
    }
}
