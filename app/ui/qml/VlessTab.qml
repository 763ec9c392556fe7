import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt.labs.qmlmodels
import Lumivane

// The VLESS tab: the connection panel above the list of messages and subscription cards.
Item {
    id: tab

    required property HomeViewModel view
    required property int animationMs
    // The update views, for the banner.
    required property UpdatesViewModel updates
    signal addRequested()
    readonly property int contentWidth: Math.min(width - 32, Theme.contentMaxWidth)

    BusyIndicator {
        anchors.centerIn: parent
        running: !tab.view.loaded
        visible: running
    }

    ColumnLayout {
        id: column
        visible: tab.view.loaded
        width: tab.contentWidth
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: 12
        spacing: 12

        VpnConnectionPanel {
            Layout.fillWidth: true
            title: tab.view.panelTitle
            subtitle: tab.view.panelSubtitle
            powerButton: VpnPowerButton {
                objectName: "power-button"
                anchors.fill: parent
                connected: tab.view.tunnelState === VpnChannel.Connected
                busy: tab.view.busy
                transitional: tab.view.powerTransitional
                label: tab.view.powerLabel
                enabled: tab.view.powerEnabled
                animationMs: tab.animationMs
                onClicked: tab.view.togglePower()
            }
        }

        ListView {
            id: list
            objectName: "vless-subscriptions"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 0
            reuseItems: true
            // No current item: the list never scrolls by itself to follow one.
            currentIndex: -1
            highlightFollowsCurrentItem: false
            boundsBehavior: Flickable.DragOverBounds
            model: tab.view.subscriptions
            ScrollBar.vertical: ScrollBar {}

            // Until the user scrolls, the list stays at its top while rows and messages arrive;
            // built again (the tab was switched away from), it goes back to where it was.
            property bool userScrolled: false
            property real restoreTo: tab.view.rememberedScroll(objectName)
            function pinToTop() {
                if (userScrolled)
                    return;
                if (restoreTo > 0 && count > 0 && contentHeight > height) {
                    contentY = originY + Math.min(restoreTo, contentHeight - height);
                    restoreTo = 0;
                    userScrolled = true;
                    return;
                }
                positionViewAtBeginning();
            }
            onMovementStarted: { userScrolled = true; restoreTo = 0; }
            // Qt 6.4's qmllint takes Qt.callLater for a value rather than a method.
            // qmllint disable type
            onCountChanged: Qt.callLater(pinToTop)
            onOriginYChanged: Qt.callLater(pinToTop)
            onContentHeightChanged: if (restoreTo > 0) Qt.callLater(pinToTop)
            // qmllint enable type
            Component.onDestruction: tab.view.rememberScroll(objectName, contentY - originY)

            // Pull down past the top and let go to refresh everything.
            // Overshoot past the top, which the list damps: about 150 px of drag.
            readonly property real pullDistance: 40
            property bool pulled: false
            onContentYChanged: if (dragging && contentY < originY - pullDistance) pulled = true
            onDraggingChanged: if (!dragging && pulled) { pulled = false; tab.view.refreshAll(); }

            // Tab and Shift+Tab walk the list's controls in row order. Left to itself, Tab
            // would follow the order in which rows were built and reused as the list scrolled,
            // which is not the rows' order.
            readonly property bool focusInside: Window.activeFocusItem !== null
                                                && holds(Window.activeFocusItem)
            Shortcut {
                sequences: ["Tab"]
                enabled: list.focusInside
                onActivated: list.moveFocus(true)
            }
            Shortcut {
                sequences: ["Shift+Tab", "Backtab", "Shift+Backtab"]
                enabled: list.focusInside
                onActivated: list.moveFocus(false)
            }
            function focusables(item, found) {
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i];
                    if (!child.visible || !child.enabled)
                        continue;
                    if (child.activeFocusOnTab)
                        found.push(child);
                    focusables(child, found);
                }
                return found;
            }
            // The list row holding `item`: -1 for the header, -2 for a row kept aside for reuse.
            function rowOf(item) {
                let up = item;
                while (up.parent !== contentItem)
                    up = up.parent;
                if (up === headerItem)
                    return -1;
                // By the row's own index: a reused row may not be moved to its place yet.
                const index = up.index === undefined ? -1 : up.index;
                return index >= 0 && itemAtIndex(index) === up ? index : -2;
            }
            function controlsInOrder() {
                const entries = [];
                for (const item of focusables(contentItem, [])) {
                    const row = rowOf(item);
                    if (row === -2)
                        continue;
                    const at = item.mapToItem(contentItem, 0, 0);
                    entries.push({ item, key: [row, Math.round(at.y / 8), at.x] });
                }
                entries.sort((a, b) => a.key[0] - b.key[0] || a.key[1] - b.key[1]
                                       || a.key[2] - b.key[2]);
                return entries.map((entry) => entry.item);
            }
            // Focuses the control after `current` (before it, backwards) in row order, looking
            // from the row `edge` on; with no `current`, the first (the last) control. False
            // when there is none.
            function focusInOrder(current, edge, forward) {
                const step = forward ? 1 : -1;
                const reason = forward ? Qt.TabFocusReason : Qt.BacktabFocusReason;
                for (; ; edge += step) {
                    // The row next in line is built (scrolled in) before looking past it.
                    if (edge >= 0 && edge < count && !itemAtIndex(edge)) {
                        userScrolled = true;
                        positionViewAtIndex(edge, ListView.Contain);
                    }
                    const controls = controlsInOrder();
                    let next;
                    if (current === null)
                        next = controls[forward ? 0 : controls.length - 1];
                    else if (controls.indexOf(current) >= 0)
                        next = controls[controls.indexOf(current) + step];

                    if (next && (rowOf(next) - edge) * step <= 0) {
                        next.forceActiveFocus(reason);
                        return true;
                    }
                    if (forward ? edge >= count : edge < 0)
                        return false;
                }
            }
            function moveFocus(forward) {
                const current = Window.activeFocusItem;
                if (focusInOrder(current, rowOf(current) + (forward ? 1 : -1), forward))
                    return;
                // Past the first or the last row: on to the controls around the list.
                const reason = forward ? Qt.TabFocusReason : Qt.BacktabFocusReason;
                let out = current.nextItemInFocusChain(forward);
                while (out && out !== current && holds(out))
                    out = out.nextItemInFocusChain(forward);
                if (out)
                    out.forceActiveFocus(reason);
            }

            // The control the keyboard focus moves to stays in view. Tab and Shift+Tab from a
            // control around the list come in by the order in which rows were built: they go
            // on to the list's first control, or (backwards) its last.
            property Item focusBefore: null
            // Every control of the list knows why it took the focus; other items do not.
            function focusReasonOf(control) {
                return control && control.focusReason !== undefined ? control.focusReason : -1;
            }
            Connections {
                target: list.Window.window
                function onActiveFocusItemChanged() {
                    const item = list.Window.window ? list.Window.window.activeFocusItem : null;
                    const cameFrom = list.focusBefore;
                    list.focusBefore = item;
                    const reason = list.focusReasonOf(item);
                    if (item && list.holds(item) && !(cameFrom && list.holds(cameFrom))
                        && (reason === Qt.TabFocusReason || reason === Qt.BacktabFocusReason)) {
                        const forward = reason === Qt.TabFocusReason;
                        if (list.focusInOrder(null, forward ? -1 : list.count - 1, forward))
                            return;
                    }
                    list.followFocus(item);
                }
            }
            // Any item may hold the focus; only controls have a visual focus.
            function followFocus(item) {
                if (item && item.visualFocus && holds(item))
                    keepInView(item);
            }
            function holds(item) {
                for (let up = item.parent; up; up = up.parent)
                    if (up === contentItem)
                        return true;
                return false;
            }
            function keepInView(item) {
                // Moving through the list by keyboard is scrolling it: it stays where it was led.
                const row = rowOf(item);
                if (row >= 0) {
                    // By the row's index: a row just reused may still stand where it was.
                    userScrolled = true;
                    positionViewAtIndex(row, ListView.Contain);
                } else if (row === -1 && item.mapToItem(list, 0, 0).y < 0) {
                    userScrolled = true;
                    positionViewAtBeginning();
                }
            }

            // A new message sits in the header, a new card at its row: either is scrolled into
            // view once the list has laid it out, so an action never seems to do nothing.
            Connections {
                target: tab.view
                // Back at the top, held there as the header grows to show the message, until
                // the person scrolls again.
                // qmllint disable type
                function onMessageShown() {
                    list.userScrolled = false;
                    Qt.callLater(list.pinToTop);
                }
                function onSubscriptionAdded(row) {
                    Qt.callLater(list.positionViewAtIndex, row, ListView.Contain);
                }
                // qmllint enable type
            }

            // The header, the delegates and the footer are created in this file's context and
            // reach its ids, which Qt 6.4's qmllint cannot follow across a component's edge.
            // qmllint disable unqualified
            header: ColumnLayout {
                width: list.width
                spacing: 12

                Label {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    text: tab.view.systemNote
                    color: Theme.warning
                    font.pixelSize: Theme.fontNote
                    wrapMode: Text.WordWrap
                }

                ErrorCard {
                    objectName: "error-card"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: tab.view.errorText
                    onDismissed: tab.view.dismissError()
                }

                FlatButton {
                    objectName: "connection-help"
                    visible: tab.view.helpVisible
                    text: tab.view.helpLabel
                    enabled: !tab.view.busy
                    onClicked: tab.view.openHelp()
                }

                // Purchase success, access, sign-in and update messages appear here when their
                // conditions hold.
                InfoCard {
                    Layout.fillWidth: true
                    visible: tab.view.purchaseCardVisible
                }
                AccessCard {
                    objectName: "access-card"
                    Layout.fillWidth: true
                    visible: tab.view.accessRestricted && tab.view.accessMessage.length > 0
                    message: tab.view.accessMessage
                    chooseTariff: tab.view.accessChooseTariff
                    useWireGuard: tab.view.accessUseWireGuard
                    busy: tab.view.busy
                    onRefreshClicked: tab.view.refreshAccess()
                    onChooseTariffClicked: tab.view.chooseTariff()
                    onUseWireGuardClicked: tab.view.useWireGuard()
                }
                // Without a restriction the account has nothing to say: the message is a notice.
                InfoCard {
                    objectName: "notice-card"
                    Layout.fillWidth: true
                    visible: !tab.view.accessRestricted && tab.view.accessMessage.length > 0
                    Label {
                        Layout.fillWidth: true
                        text: tab.view.accessMessage
                        wrapMode: Text.WordWrap
                    }
                }
                InfoCard {
                    Layout.fillWidth: true
                    visible: tab.view.signInVisible
                    Label { text: tab.view.signInTitle; font.weight: Font.DemiBold; font.pixelSize: Theme.fontEmphasis }
                    Label { Layout.fillWidth: true; text: tab.view.signInText; wrapMode: Text.WordWrap; color: Theme.textMuted }
                    AccentButton {
                        objectName: "sign-in"
                        text: tab.view.signInButton
                        enabled: !tab.view.busy
                        onClicked: tab.view.signIn()
                    }
                }
                UpdateBanner {
                    objectName: "update-banner"
                    Layout.fillWidth: true
                    updates: tab.updates
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Label {
                        Layout.fillWidth: true
                        text: ScreenTexts.mySubscriptions
                        font.pixelSize: Theme.fontSection
                        font.weight: Font.DemiBold
                    }
                    IconButton {
                        objectName: "add-subscription"
                        glyph: "+"
                        font.pixelSize: Theme.fontWindowTitle
                        tip: ScreenTexts.addSubscription
                        enabled: tab.view.addEnabled
                        onClicked: tab.addRequested()
                    }
                }

                InfoCard {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 12
                    visible: tab.view.emptyVisible
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        GlobeIcon {
                            Layout.alignment: Qt.AlignHCenter
                            Layout.topMargin: 8
                            width: 48
                            height: 48
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: ScreenTexts.emptyTitle
                            font.pixelSize: Theme.fontCardTitle
                            font.weight: Font.DemiBold
                            wrapMode: Text.WordWrap
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: ScreenTexts.emptyText
                            color: Theme.textMuted
                            wrapMode: Text.WordWrap
                        }
                        FlatButton {
                            Layout.alignment: Qt.AlignHCenter
                            text: ScreenTexts.addSubscription
                            enabled: tab.view.addEnabled
                            onClicked: tab.addRequested()
                            radius: 20
                            outline: enabled ? Material.accent : Theme.handle
                        }
                    }
                }
            }

            // One delegate kind per row kind: reused rows never change kind, and each binds just
            // the roles its kind carries.
            delegate: DelegateChooser {
                role: "kind"
                DelegateChoice {
                    roleValue: "card"
                    SubscriptionCard {
                        required property int index
                        width: ListView.view.width
                        height: implicitHeight
                        view: tab.view
                    }
                }
                DelegateChoice {
                    roleValue: "server"
                    ServerRow {
                        required property int index
                        width: ListView.view.width
                        height: implicitHeight
                        view: tab.view
                    }
                }
                DelegateChoice {
                    roleValue: "noServers"
                    NoServersRow {
                        width: ListView.view.width
                        height: implicitHeight
                    }
                }
            }

            footer: Label {
                width: list.width
                topPadding: 8
                bottomPadding: 20
                horizontalAlignment: Text.AlignHCenter
                text: tab.view.footer
                font.pixelSize: Theme.fontSmall
                color: Theme.textFaint
                wrapMode: Text.WordWrap
            }
            // qmllint enable unqualified
        }
    }
    // The pull-to-refresh mark: follows the pull, turns while the refresh runs.
    Rectangle {
        id: pullMark
        objectName: "pull-refresh"
        readonly property real pull: Math.max(0, list.originY - list.contentY)
        visible: tab.view.loaded && (tab.view.refreshing || pull > 4)
        width: 40
        height: 40
        radius: 20
        color: Theme.pullMark
        border.color: Theme.pullMarkEdge
        anchors.horizontalCenter: parent.horizontalCenter
        y: column.y + list.y + (tab.view.refreshing ? 12 : Math.min(pull, list.pullDistance) - 28)
        opacity: tab.view.refreshing ? 1 : Math.min(1, pull / list.pullDistance)
        BusyIndicator {
            anchors.centerIn: parent
            width: 30
            height: 30
            running: tab.view.refreshing && pullMark.visible
        }
        Label {
            anchors.centerIn: parent
            visible: !tab.view.refreshing
            text: "\u21BB"
            font.pixelSize: Theme.fontDialogTitle
            rotation: 360 * Math.min(1, pullMark.pull / list.pullDistance)
            color: pullMark.pull >= list.pullDistance ? Theme.pullReady : Theme.pullIdle
        }
    }
}
