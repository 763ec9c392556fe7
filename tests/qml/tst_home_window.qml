import QtQuick
import QtQuick.Controls
import QtTest
import Lumivane.Testing
import Lumivane

// The whole window over the app's own view models, against a scripted host and saved
// subscriptions: where messages appear, the keyboard, the dialogs and the WireGuard tab.
Item {
    id: root
    width: 100
    height: 100

    readonly property string unencrypted: "Сервер не шифрует VPN-соединение. Выберите профиль с "
                                          + "TLS, Reality или шифрованием VLESS."
    readonly property string refused: "Отключитесь перед изменением защиты"
    readonly property string badLink: "Нужна JSON-подписка Xray, VLESS-ссылка или Base64-подписка"

    readonly property string uuid: "b831381d-6324-4d53-ad4f-8cda48b30811"
    function server(name, security) {
        return { uri: "vless://" + uuid + "@" + name + ".example.org:443?security=" + security
                      + "&type=tcp#" + name,
                 name: name };
    }
    // Eight saved subscriptions c0 … c7 from links: the first has five servers, the first of
    // which (chosen at start) does not encrypt; the others hold one server each.
    function savedSubscriptions() {
        const list = [];
        for (let c = 0; c < 8; ++c) {
            const nodes = [];
            const count = c === 0 ? 5 : 1;
            for (let n = 0; n < count; ++n)
                nodes.push(server("c" + c + "s" + n, c === 0 && n === 0 ? "none" : "tls"));
            list.push({ id: "c" + c, name: "Провайдер " + c,
                        url: "https://provider.example.org/c" + c,
                        lumivane: false, nodes: nodes, usage: null, accessState: null });
        }
        return list;
    }

    // A WireGuard configuration whose private key is made of `fill`: each fill is another
    // profile.
    function wireGuardConfig(fill) {
        return "[Interface]\nPrivateKey = " + fill.repeat(42) + "A=\nAddress = 10.0.0.2/32\n\n"
               + "[Peer]\nPublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
               + "AllowedIPs = 0.0.0.0/0\nEndpoint = 127.0.0.1:51820\n";
    }

    Component {
        id: scriptedComponent
        ScriptedApp {}
    }

    Component {
        id: windowComponent
        Main {}
    }

    // Each change of whether the update prompt counts the home screen as on top.
    property var promptSeen: []
    Connections {
        target: test.scripted && test.scripted.app ? test.scripted.app.home.updatePrompt : null
        function onHomeOnTopChanged() {
            root.promptSeen.push(test.scripted.app.home.updatePrompt.homeOnTop);
        }
    }

    SignalSpy { id: submitted; signalName: "submitted" }
    SignalSpy { id: added; signalName: "subscriptionAdded" }

    TestCase {
        id: test
        name: "HomeWindow"
        when: windowShown

        property var window: null
        property ScriptedApp scripted: null
        property HomeViewModel view: null

        // Searches items, their resources, and popups (whose items sit in the overlay).
        function find(object, name) {
            if (!object)
                return null;
            if (object.objectName === name)
                return object;
            let inside = object.data !== undefined ? object.data : (object.children || []);
            if (object.modal !== undefined && object.contentItem)
                inside = [object.contentItem.parent];
            for (let i = 0; i < inside.length; ++i) {
                const found = find(inside[i], name);
                if (found)
                    return found;
            }
            return null;
        }
        // The window's sheets and dialogs, header, content and popups.
        function named(name) {
            const places = [window.overlays, window.header, window.contentItem];
            for (let i = 0; i < window.data.length; ++i)
                places.push(window.data[i]);
            for (const place of places) {
                const found = find(place, name);
                if (found)
                    return found;
            }
            return null;
        }

        // The app over eight saved cards, the first expanded with five servers: longer than
        // the window. `script` says more to the host and the store before the app starts.
        function openApp(script) {
            scripted = createTemporaryObject(scriptedComponent, root);
            scripted.storeText("subscriptions", JSON.stringify(root.savedSubscriptions()));
            scripted.storeText("vpn-data-consent", "v1");
            scripted.reply("connect", null);
            scripted.reply("disconnect", null);
            if (script)
                script(scripted);
            scripted.start();
            view = scripted.app.home.view;
            tryCompare(view, "loaded", true);
            if (scripted.rowKeys().indexOf("server-c0-0") < 0)
                view.toggleExpanded(0);
            compare(scripted.rowKeys().length, 13);
            root.promptSeen = [];
            window = createTemporaryObject(windowComponent, root, {
                app: scripted.app, presenter: scripted.presenter, width: 480, height: 720 });
            verify(window);
            window.requestActivate();
            tryCompare(window, "active", true);
            waitForRendering(window.contentItem);
            // The sheets and dialogs are made once the home screen has been drawn.
            tryVerify(() => window.overlays !== null, 5000, "the overlays are made");
            submitted.clear();
            submitted.target = named("import-dialog");
            added.clear();
            added.target = view;
        }

        // The window goes before the objects it shows.
        function closeApp() {
            if (window)
                window.destroy();
            wait(0);
            if (scripted)
                scripted.destroy();
            wait(0);
        }

        function init() {
            // A binding loop is a layout that never settles, resizing the window included.
            failOnWarning(/Binding loop detected/);
            openApp(null);
        }
        function cleanup() { closeApp(); }

        function list() { return named("vless-subscriptions"); }

        // Scrolls the list down by dragging it, as a person would.
        function scrollDown() {
            const l = list();
            mouseDrag(l, l.width / 2, l.height - 20, 0, -(l.height - 60));
            tryCompare(l, "moving", false);
            verify(l.contentY - l.originY > 100, "the list scrolled");
        }

        // Whether `item` lies wholly inside the list's visible area.
        function inView(item) {
            const l = list();
            const top = item.mapToItem(l, 0, 0).y;
            return item.visible && item.height > 0 && top >= -0.5 && top + item.height <= l.height + 0.5;
        }

        function rowItem(key) {
            const l = list();
            for (let i = 0; i < l.count; ++i) {
                const item = l.itemAtIndex(i);
                if (item && test.scripted.rowKeys()[i] === key)
                    return item;
            }
            return null;
        }

        function test_errorAfterScrollingIsBroughtIntoView() {
            scrollDown();
            mouseClick(named("power-button"));
            tryVerify(() => inView(named("error-card")), 3000, "the error card is in view");
            compare(named("error-text").text, root.unencrypted);
        }

        function typeIntoAddDialog(text) {
            const dialog = named("import-dialog");
            dialog.open();
            tryCompare(dialog, "opened", true);
            for (const key of text)
                keyClick(key);
            keyClick(Qt.Key_Return);
            tryCompare(dialog, "visible", false);
            compare(submitted.count, 1);
            compare(submitted.signalArguments[0][0], text);
        }

        function test_addedCardIsBroughtIntoView() {
            scrollDown();
            typeIntoAddDialog(root.server("new", "tls").uri);
            tryCompare(added, "count", 1);
            const row = added.signalArguments[0][0];
            const key = scripted.rowKeys()[row];
            verify(key.startsWith("card-") && !/^card-c[0-7]$/.test(key), "the row is the new card");
            tryVerify(() => list().itemAtIndex(row) && inView(list().itemAtIndex(row)), 3000,
                      "the new card is in view");
        }

        // The dialog that gave the text is closing: the message is seen in the list alone.
        function test_addRefusedAfterScrollingShowsInTheList() {
            scrollDown();
            typeIntoAddDialog("abc");
            tryVerify(() => inView(named("error-card")), 3000, "the error card is in view");
            compare(named("error-text").text, root.badLink);
            verify(!named("notice-line").visible);
        }

        function test_refusalInTheSheetShowsOverIt() {
            scripted.report("connected");
            tryCompare(view, "powerConnected", true);
            // The button reads the state by its QML name.
            tryCompare(named("power-button"), "connected", true);
            mouseClick(named("settings"));
            const sheet = named("settings-sheet");
            tryCompare(sheet, "opened", true);
            mouseClick(named("kill-switch"));
            const notice = named("notice-line");
            tryCompare(notice, "opened", true);
            compare(named("notice-text").text, root.refused);
            verify(sheet.opened, "the sheet stays open");
            // Above the sheet and inside the window.
            verify(notice.z > sheet.z);
            verify(notice.y >= 0 && notice.y + notice.height <= window.height);
        }

        function test_messageWhileTheListIsUncoveredShowsNoNoticeLine() {
            mouseClick(named("power-button"));
            tryVerify(() => inView(named("error-card")));
            wait(50);
            verify(!named("notice-line").visible);
        }

        function test_shiftEnterStartsANewLine() {
            const dialog = named("import-dialog");
            dialog.open();
            tryCompare(dialog, "opened", true);
            keyClick(Qt.Key_A);
            keyClick(Qt.Key_Return, Qt.ShiftModifier);
            keyClick(Qt.Key_B);
            verify(dialog.opened);
            compare(named("import-text").text, "a\nb");
            compare(submitted.count, 0);
        }

        function test_escapeCloses_data() {
            return [
                { tag: "add dialog", name: "import-dialog" },
                { tag: "settings sheet", name: "settings-sheet" },
            ];
        }
        function test_escapeCloses(data) {
            const popup = named(data.name);
            popup.open();
            tryCompare(popup, "opened", true);
            keyClick(Qt.Key_Escape);
            tryCompare(popup, "visible", false);
            compare(submitted.count, 0);
        }

        function test_refreshKeys_data() {
            return [
                { tag: "F5", key: Qt.Key_F5, modifiers: Qt.NoModifier },
                { tag: "Ctrl+R", key: Qt.Key_R, modifiers: Qt.ControlModifier },
            ];
        }
        function test_refreshKeys(data) {
            // Every subscription is fetched again, once.
            const before = scripted.downloads().length;
            keyClick(data.key, data.modifiers);
            const all = root.savedSubscriptions().map((saved) => saved.url);
            tryVerify(() => scripted.downloads().length >= before + all.length);
            compare(scripted.downloads().slice(before).sort(), all);
        }

        // Whether a control shows a ring for the keyboard focus: a visible outline at least two
        // pixels wide in what it draws.
        function hasRing(item) {
            if (!item || !item.visible || item.opacity === 0)
                return false;
            if (item.border !== undefined && item.border.width >= 2 && item.border.color.a > 0
                && item.width > 0)
                return true;
            const children = item.children || [];
            for (let i = 0; i < children.length; ++i)
                if (hasRing(children[i]))
                    return true;
            return false;
        }

        // A control and the row it sits in, read when it has the focus: list rows are reused
        // for other rows as the list scrolls.
        function describe(item) {
            let row = "";
            for (let up = item; up; up = up.parent) {
                if (up.subscription !== undefined) {
                    row = up.expandKey || up.objectName;
                    break;
                }
            }
            return (item.objectName || item.tip || item.text || "?") + "@" + row;
        }

        function test_tabReachesEveryControlWithAFocusRing() {
            // The last card lies below the window: Tab scrolls the list to reach it.
            const wanted = ["settings", "tab-vless", "tab-wireguard", "power-button",
                            "add-subscription", "expand-c0", "measure-c0", "server-tap",
                            "expand-c7"];
            const reached = {};
            const visited = [];
            for (let i = 0; i < 100; ++i) {
                keyClick(Qt.Key_Tab);
                const item = window.activeFocusItem;
                verify(item, "something has the focus");
                // Round once, back at the first control.
                if (visited.length > 0 && describe(item) === visited[0])
                    break;
                visited.push(describe(item));
                const name = item.objectName;
                if (wanted.indexOf(name) < 0)
                    continue;
                verify(item.visualFocus, name + " knows it has the keyboard focus");
                verify(hasRing(item.background) || hasRing(item), name + " shows a focus ring");
                reached[name] = true;
            }
            for (const name of wanted)
                verify(reached[name], name + " is reached by Tab");

            // Cards come in list order, and Shift+Tab walks the same way back.
            const cards = visited.filter((name) => name.startsWith("expand-"))
                                 .map((name) => name.split("@")[0]);
            compare(cards, ["expand-c0", "expand-c1", "expand-c2", "expand-c3", "expand-c4",
                            "expand-c5", "expand-c6", "expand-c7"]);
            const back = [];
            for (let i = visited.length - 1; i >= 0; --i) {
                keyClick(Qt.Key_Backtab, Qt.ShiftModifier);
                back.push(describe(window.activeFocusItem));
            }
            compare(back, visited.slice().reverse());
        }

        // In a narrow window each card's buttons sit on a line of their own, and the rows are
        // built in another order than they stand. Shift+Tab from the first control wraps into
        // the list at its last control and walks back exactly the way Tab came, every card's
        // "Обновить" included.
        function test_shiftTabWalksBackTheWayTabCameInANarrowWindow() {
            window.width = 340;
            waitForRendering(window.contentItem);
            const visited = [];
            for (let i = 0; i < 100; ++i) {
                keyClick(Qt.Key_Tab);
                const name = describe(window.activeFocusItem);
                if (visited.length > 0 && name === visited[0])
                    break;
                visited.push(name);
            }
            compare(visited.filter((name) => name.startsWith("Обновить@")).length, 8);
            const back = [];
            for (let i = visited.length - 1; i >= 0; --i) {
                keyClick(Qt.Key_Backtab, Qt.ShiftModifier);
                back.push(describe(window.activeFocusItem));
            }
            compare(back, visited.slice().reverse());
        }

        // A window that is not drawn (hidden to the tray) still gets its sheets and dialogs, a
        // moment after the list loaded; one wanted before that is made at once.
        function test_overlaysOfAWindowNotDrawn() {
            // Made and destroyed here: they go before the app, as the test's own window does.
            const hidden = windowComponent.createObject(root, {
                app: scripted.app, presenter: scripted.presenter, width: 480, height: 720,
                visible: false });
            verify(hidden);
            compare(hidden.overlays, null);
            tryVerify(() => hidden.overlays !== null, 3000, "made without a frame");

            const another = windowComponent.createObject(root, {
                app: scripted.app, presenter: scripted.presenter, width: 480, height: 720,
                visible: false });
            compare(another.overlays, null);
            const made = another.overlaysNow();
            verify(made !== null && made === another.overlays);
            const sheet = find(made, "settings-sheet");
            verify(sheet);
            made.openSettings();
            tryCompare(sheet, "visible", true);
            another.destroy();
            hidden.destroy();
            wait(0);
        }

        function test_addDialogButtonsShareACentreLine() {
            const dialog = named("import-dialog");
            dialog.open();
            tryCompare(dialog, "opened", true);
            const centre = (name) => {
                const button = named(name);
                return button.mapToItem(null, 0, button.height / 2).y;
            };
            const add = centre("import-add");
            compare(centre("import-cancel"), add);
            compare(centre("import-paste"), add);
        }

        // The field shows two to five whole lines, never part of one.
        function test_addFieldShowsWholeLines_data() {
            return [
                { tag: "empty", text: "", lines: 2 },
                { tag: "three lines", text: "x\ny\nz", lines: 3 },
                { tag: "long link", text: "https://provider.example.org/sub/" + "a".repeat(600), lines: 5 },
            ];
        }
        function test_addFieldShowsWholeLines(data) {
            const dialog = named("import-dialog");
            dialog.open();
            tryCompare(dialog, "opened", true);
            const field = named("import-text");
            field.text = data.text;
            waitForRendering(field);
            const scroll = named("import-scroll");
            // The field's own line height, as it lays its text out.
            const line = field.contentHeight / field.lineCount;
            const shown = (scroll.height - field.topPadding - field.bottomPadding) / line;
            fuzzyCompare(shown, data.lines, 0.05);
        }

        // The help dialogs answer with what was pressed, once, and the help dialog shows its
        // second button only when there is one.
        function test_connectionHelpDialogs() {
            scripted.askNetwork();
            const question = named("network-question");
            tryCompare(question, "opened", true);
            compare(question.title, "Какая сеть сейчас используется?");
            mouseClick(named("network-choice-1"));
            tryCompare(question, "visible", false);

            const text = "Свежего достоверного замера выбранного сервера пока нет.";
            for (const action of ["Подключить БС Мегафон Yota", ""]) {
                scripted.showHelp(text, action);
                const help = named("connection-help");
                tryCompare(help, "opened", true);
                compare(help.title, "Помощь с подключением");
                const second = named("connection-help-action");
                compare(second.visible, action.length > 0);
                compare(named("connection-help-close").text, "Закрыть");
                mouseClick(action ? second : named("connection-help-close"));
                tryCompare(help, "visible", false);
            }
            compare(scripted.answers, ["network 1", "help connect", "help closed"]);
        }

        // From the settings sheet to the licences page the home screen stays covered: the update
        // prompt finds no moment to slip in between the two.
        function test_homeStaysCoveredFromTheSheetToTheLicences() {
            const prompt = scripted.app.home.updatePrompt;
            const sheet = named("settings-sheet");
            sheet.open();
            tryCompare(sheet, "opened", true);
            compare(prompt.homeOnTop, false);
            root.promptSeen = [];
            sheet.licensesRequested();
            const page = named("licenses-page");
            tryCompare(page, "opened", true);
            tryCompare(sheet, "visible", false);
            compare(root.promptSeen.indexOf(true), -1, "the home screen never counted as on top");
            page.close();
            tryCompare(prompt, "homeOnTop", true);
        }

        // An update check runs at start, with the settings sheet closed: its spinner turns only
        // in the open sheet. One that stopped out of sight started a fade that no frame ended,
        // and the idle window woke for the animation timer ever after.
        function test_updateCheckSpinnerTurnsOnlyInTheOpenSheet() {
            closeApp();
            openApp(s => s.hold("distributionInfo"));
            tryCompare(scripted.app.home.updates, "checking", true);
            const spinner = named("update-check-spinner");
            const sheet = named("settings-sheet");
            compare(spinner.running, false, "sheet closed");
            sheet.open();
            tryCompare(sheet, "opened", true);
            tryCompare(spinner, "running", true);
            sheet.close();
            tryCompare(sheet, "visible", false);
            compare(spinner.running, false, "sheet closed again");
            scripted.release("distributionInfo");
        }

        // The day-pass offer waits while a sheet covers the home screen; its failure line shows
        // for the time it gives.
        function test_dayPassOfferWaitsForTheHomeScreen() {
            const vipDay = scripted.app.home.vipDay;
            const sheet = named("settings-sheet");
            const checks = scripted.calls("wireguardPermissionStatus");
            sheet.open();
            tryCompare(sheet, "opened", true);
            // The sheet holds the WireGuard permission card and checks it when it opens.
            tryVerify(() => scripted.calls("wireguardPermissionStatus") > checks, 3000,
                      "the sheet checked the permission");
            verify(find(sheet, "settings-permission-card").visible);
            compare(vipDay.homeOnTop, false);
            sheet.close();
            tryCompare(vipDay, "homeOnTop", true);

            const text = "Не удалось открыть оплату. Повторите попытку в разделе «Тарифы».";
            vipDay.snack(text, 4000);
            const snack = named("vip-day-snack");
            tryCompare(snack, "opened", true);
            compare(snack.text, text);
            compare(snack.showMs, 4000);
            snack.close();
        }

        // The WireGuard tab, loaded with its first showing, still reaches the window's scanner.
        function test_wireGuardTabOpensTheScanner() {
            mouseClick(named("tab-wireguard"));
            tryCompare(view, "showWireGuard", true);
            named("wireguard-tab").scanRequested();
            tryCompare(window, "scanOpen", true);
            keyClick(Qt.Key_Escape);
            tryCompare(window, "scanOpen", false);
        }

        function test_wireGuardTabStates() {
            scripted.reply("wireguardPermissionStatus", { state: "required" });
            const checksBefore = scripted.calls("wireguardPermissionStatus");
            mouseClick(named("tab-wireguard"));
            tryCompare(view, "showWireGuard", true);
            // The tab checks the permission each time it shows, and its card shows the answer.
            tryVerify(() => scripted.calls("wireguardPermissionStatus") > checksBefore);
            const wireGuardTab = named("wireguard-tab");
            tryCompare(find(wireGuardTab, "permission-status"), "text",
                       "Требуется разрешение системы");
            verify(find(wireGuardTab, "permission-button").visible);
            // Signed out, nothing saved: the sign-in button and the hint for hand-added files;
            // nothing to connect. The button opens the login page.
            const hint = named("wireguard-local-empty");
            verify(hint);
            tryVerify(() => hint.visible);
            verify(named("wireguard-login").visible);
            compare(named("wireguard-power-button").enabled, false);
            mouseClick(named("wireguard-login"));
            tryVerify(() => scripted.presenter.loginPage !== null, 3000, "the login page opened");
            scripted.presenter.loginPage.close();
            tryVerify(() => scripted.presenter.loginPage === null);

            // Signed in with a slot of the account from the last list, and a profile added by
            // hand: one card each; a tap on a card selects it.
            closeApp();
            openApp((app) => {
                app.storeText("session", JSON.stringify({ access_token: "a", refresh_token: "r",
                                                          device_id: "d1" }));
                app.storeText("wireguard-account-v1", JSON.stringify({
                    owner: "d1",
                    profiles: [{ id: "7", name: "Слот 7", location: "Frankfurt",
                                 state: "available" }] }));
                app.reply("wireguardStatus", { state: "disconnected" });
                app.reply("wireguardConnect", null);
                app.reply("wireguardDisconnect", null);
                app.afterCall("wireguardConnect", "wireguardStatus", { state: "connected" });
                app.afterCall("wireguardDisconnect", "wireguardStatus", { state: "disconnected" });
            });
            const tab = scripted.app.home.wireGuard;
            mouseClick(named("tab-wireguard"));
            tryCompare(view, "showWireGuard", true);
            tab.importScanned(root.wireGuardConfig("B"));
            tryVerify(() => tab.localProfiles.length === 1, 3000, "the profile was added");
            const local = tab.localProfiles[0];
            tryVerify(() => !named("wireguard-local-empty").visible);
            verify(!named("wireguard-login").visible);
            const card = named("wireguard-card-account:7");
            verify(card);
            // The list has laid the new cards out, one under the other.
            tryVerify(() => named("wireguard-card-" + local.pageId)
                            && named("wireguard-card-" + local.pageId).y > card.y + card.height / 2);
            mouseClick(card);
            tryVerify(() => tab.accountProfiles[0].selected, 3000, "the slot is selected");
            // A tap while the selection is still being written is not taken: wait for it.
            tryCompare(tab, "actionRunning", false);
            mouseClick(named("wireguard-card-" + local.pageId));
            tryVerify(() => tab.localProfiles[0].selected, 3000, "the profile is selected");

            // Connected: the power button shows it and offers to disconnect.
            const power = named("wireguard-power-button");
            tryCompare(power, "enabled", true);
            mouseClick(power);
            tryCompare(power, "connected", true);
            compare(scripted.calls("wireguardConnect"), 1);
            tryCompare(tab, "actionRunning", false);
            mouseClick(power);
            tryCompare(power, "connected", false);
            verify(scripted.calls("wireguardDisconnect") > 0, "asked to disconnect");
            tryCompare(tab, "actionRunning", false);

            // The details of a hand-added profile.
            mouseClick(named("wireguard-card-info-" + local.pageId));
            const details = named("wireguard-details-dialog");
            tryCompare(details, "opened", true);
            compare(details.title, local.detailsTitle);
            verify(details.title.length > 0);
            details.close();
        }
    
        // A pull on the list refreshes everything, "Выбрать файл .conf" opens the presenter's
        // picker, which answers even when closed without a file, and in the wide layout the
        // panel's column takes 36 % of the tab, within 224 … 320.
        function test_wireGuardTabPullFileAndWidth() {
            mouseClick(named("tab-wireguard"));
            tryCompare(view, "showWireGuard", true);
            const flick = named("wireguard-list");
            waitForRendering(window.contentItem);
            const before = scripted.downloads().length;
            mousePress(flick, flick.width / 2, 20);
            for (let step = 1; step <= 15; ++step)
                mouseMove(flick, flick.width / 2, 20 + step * 20, 16);
            mouseRelease(flick, flick.width / 2, 320);
            tryCompare(flick, "moving", false);
            tryCompare(scripted.downloads(), "length", before + 8);

            mouseClick(named("wireguard-add"));
            tryCompare(named("wireguard-add-dialog"), "opened", true);
            const fileButton = find(named("wireguard-add-dialog"), "wireguard-add-file");
            verify(fileButton);
            mouseClick(fileButton);
            tryCompare(scripted.presenter, "wireGuardFileOpen", true);
            const picker = named("wireguard-file-dialog");
            tryCompare(picker, "visible", true);
            picker.reject();
            tryCompare(scripted.presenter, "wireGuardFileOpen", false);
            tryCompare(named("wireguard-power-button"), "enabled", false);

            for (const width of [610, 1000]) {
                window.width = width;
                const panel = named("wireguard-connection-panel");
                const tab = named("wireguard-tab");
                const expected = Math.max(224, Math.min(320, tab.width * 0.36));
                tryCompare(panel, "width", expected);
            }
        }
    }
}
