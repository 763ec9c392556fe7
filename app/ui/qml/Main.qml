import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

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
                    onClicked: window.overlaysNow().openSettings()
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
                onAddRequested: window.overlaysNow().openImport()
            }
            // qmllint enable unqualified
        }
        // Named by file, so that loading the window does not load the tab's types: most starts
        // never show it.
        Loader {
            id: wireGuardTab
            active: window.view.keepTabsBuilt || window.view.showWireGuard
            Component.onCompleted: setSource("WireGuardTab.qml", { view: window.app.home.wireGuard })
            Connections {
                target: wireGuardTab.item
                ignoreUnknownSignals: true
                function onScanRequested() {
                    const view = window.app.home.wireGuard;
                    window.scanQrCode((text) => view.importScanned(text));
                }
            }
        }
    }

    // The WireGuard tab's file picker is one of the overlays: made at once when the presenter
    // asks for a file before they are.
    Connections {
        target: window.presenter
        function onWireGuardFileChanged() {
            if (window.presenter.wireGuardFileOpen)
                window.overlaysNow();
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

    // The sheets, pages and dialogs over the home screen. They are many and none is open at the
    // start, so they are read and made once the home screen is on its way to the screen: right
    // after the first frame that shows it, or a moment after the list loaded when the window is
    // not drawn (hidden to the tray by then). One wanted sooner is made at once. Named by file, not by
    // type, so that loading this window does not load them too; their members are reached by
    // name for the same reason.
    Loader {
        id: overlayLoader
        anchors.fill: parent
    }
    readonly property var overlays: overlayLoader.item
    function overlaysNow() {
        if (overlayLoader.status === Loader.Null)
            overlayLoader.setSource("HomeOverlays.qml", {
                mainWindow: window, app: window.app, presenter: window.presenter });
        return window.overlays;
    }
    // Called before a frame is synchronised: with the list loaded, that frame shows it, and the
    // overlays are made after it.
    Connections {
        target: window
        enabled: window.view.loaded && overlayLoader.status === Loader.Null
        function onAfterAnimating() { afterHomeFrame.start(); }
    }
    Timer {
        id: afterHomeFrame
        interval: 0
        onTriggered: window.overlaysNow()
    }
    Timer {
        interval: 500
        running: window.view.loaded && overlayLoader.status === Loader.Null
        onTriggered: window.overlaysNow()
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
    readonly property bool listCovered: (window.overlays !== null && window.overlays.listCovered)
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
    readonly property bool homeOnTop: !(window.scanOpen
                                        || (window.overlays !== null && window.overlays.covering))
    Binding {
        target: window.app.home.updatePrompt
        property: "homeOnTop"
        value: window.homeOnTop
        when: window.app.home.updatePrompt !== null
    }
    // The tariff page, and the card that greets paid access at the top of the home screen: a
    // new card for every success, so its animation starts again.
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

    Binding {
        target: window.app.home.vipDay
        property: "homeOnTop"
        value: window.homeOnTop && !(window.overlays !== null && window.overlays.promptOpen)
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
