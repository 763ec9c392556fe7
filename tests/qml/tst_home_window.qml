import QtQuick
import QtQuick.Controls
import QtTest
import Lumivane.Testing
import Lumivane

// The whole window over a scripted view model: where messages appear, and the keyboard.
Item {
    id: root
    width: 100
    height: 100

    readonly property string unencrypted: "Сервер не шифрует VPN-соединение. Выберите другой сервер."
    readonly property string refused: "Отключитесь перед изменением защиты"
    readonly property string badLink: "Некорректная ссылка: недопустимый символ"

    function cardValues(id, name, expanded, last) {
        return { name: name, selected: id === "c0", expanded: expanded, last: last,
                  expandKey: "expand-" + id, expandTooltip: "Показать серверы",
                  measureKey: "measure-" + id, measureTooltip: "Измерить задержку серверов",
                  measuring: false, measureEnabled: true, refreshVisible: true,
                  refreshEnabled: true, refreshTooltip: "Обновить",
                  closeTooltip: "Удалить подписку", closeEnabled: true,
                  figures: [{ label: "Использовано", value: "1 ГБ" }],
                  progress: -1, infoLine: "3 сервера", infoWarns: false, accessEndedLine: "" };
    }

    // The view model as the screen sees it; actions do what the home state would, by script.
    QtObject {
        id: fakeView

        signal messageShown(string text)
        signal subscriptionAdded(int row)
        signal openFailed(string text)

        property bool loaded: true
        property bool busy: false
        property bool showWireGuard: false
        property bool keepTabsBuilt: true
        property string panelTitle: "Подключено"
        property string panelSubtitle: "Провайдер 0"
        property string powerLabel: "Отключить VLESS"
        property bool powerConnected: true
        property bool powerTransitional: false
        property bool powerEnabled: true
        property string systemNote: "Системный VPN Lumivane."
        property string killSwitchNote: "Системный VPN блокирует обычный интернет при обрыве."
        property string errorText: ""
        property bool helpVisible: false
        property string helpLabel: ""
        property bool purchaseCardVisible: false
        property string accessMessage: ""
        property bool signInVisible: false
        property string signInTitle: ""
        property string signInText: ""
        property string signInButton: ""
        property bool addEnabled: true
        property bool emptyVisible: false
        property string footer: "Kill switch выключен"
        property bool killSwitch: false
        property string accountLine: "Без аккаунта Lumivane"
        property string settingsSignInButton: "Получить доступ по email"
        property bool accessRestricted: false
        property bool logoutVisible: false
        property string logoutLabel: "Выйти"
        property string devicesLabel: "Мои устройства"
        property string deleteAccountLabel: "Удалить аккаунт"
        property bool accessChooseTariff: false
        property bool accessUseWireGuard: false
        property bool websiteVisible: true
        property bool refreshing: false
        property var subscriptions: TestListModel {}

        property int refreshes: 0
        property var added: []

        function showError(text) {
            errorText = text;
            messageShown(text);
        }
        function togglePower() { showError(root.unencrypted); }
        function setKillSwitch(on) {
            if (powerConnected)
                showError(root.refused);
            else
                killSwitch = on;
        }
        function addSubscription(text) {
            added.push(text);
            if (text === "abc") {
                showError(root.badLink);
                return;
            }
            const row = subscriptions.count;
            subscriptions.append({ kind: "card", rowKey: "card-new", subscription: 99, node: -1,
                                   values: root.cardValues("new", "Личная подписка", false, true) });
            subscriptionAdded(row);
        }
        function refreshAll() { ++refreshes; }
        function selectTab(wireGuard) { showWireGuard = wireGuard; }
        function dismissError() { errorText = ""; }
        function toggleExpanded(i) {}
        function selectServer(s, n) {}
        function refreshSubscription(i) {}
        function removeSubscription(i) {}
        function measureSubscription(i) {}
        function clipboardText() { return ""; }
        function openWebsite() {}
        function rememberScroll(key, offset) {}
        function rememberedScroll(key) { return 0; }
    }

    // The WireGuard tab's view model: a state per test, and the actions it was asked for.
    QtObject {
        id: fakeWireGuard
        property string panelTitle: "Не подключён"
        property string panelSubtitle: "Выберите конфигурацию ниже."
        property bool subtitleError: false
        property string panelDetails: panelSubtitle
        property bool powerConnected: false
        property bool powerTransitional: false
        property string powerLabel: "Подключить"
        property bool powerEnabled: false
        property bool actionRunning: false
        property bool signedIn: false
        property string note: ""
        property bool accountEmptyVisible: false
        property var accountProfiles: []
        property var localProfiles: []
        property var tariffs: []
        property var asked: []
        function togglePower() { asked = asked.concat(["power"]); }
        function select(id) { asked = asked.concat(["select " + id]); }
        function refresh() { asked = asked.concat(["refresh"]); }
        function importFile(url) {}
        function importClipboard() { asked = asked.concat(["clipboard"]); }
        function importScanned(text) {}
        function release(id) { asked = asked.concat(["release " + id]); }
        function remove(id) { asked = asked.concat(["remove " + id]); }
        function login() { asked = asked.concat(["login"]); }
    }

    QtObject {
        id: fakeApp
        property string title: "Lumivane"
        property color seedColor: "#3D7BF6"
        property string fontFamily: "Manrope"
        property bool reducedMotion: true
        property var home: QtObject {
            property var view: fakeView
            property var updates: fakeUpdates
            property var updatePrompt: fakePrompt
            property var purchase: fakePurchase
            property var wireGuard: fakeWireGuard
        }
    }

    // The update views with no offer.
    QtObject {
        id: fakeUpdates
        property bool offerVisible: false
        property string title: "Доступно обновление Lumivane"
        property string offerLabel: ""
        property string bannerHint: ""
        property string actionButton: ""
        property string laterButton: "Позже"
        property bool checking: false
        property string checkButton: "Проверить обновления"
        property string status: ""
        property string versionLine: "Версия 0.1.0 (1)"
        property string licensesButton: "Лицензии"
        property string licensesTitle: "Лицензии"
        property var licenses: []
        function open() {}
        function later() {}
        function check() {}
    }

    // The update prompt, recording each change of whether the home screen is on top.
    QtObject {
        id: fakePrompt
        property bool homeOnTop: true
        property var seen: []
        property bool open: false
        property string title: "Доступно обновление Lumivane"
        property string text: ""
        property string laterButton: "Позже"
        property string actionButton: ""
        onHomeOnTopChanged: seen.push(homeOnTop)
        function answer(openLink) {}
    }

    QtObject {
        id: fakePurchase
        property bool visible: false
        property string title: ""
        property string message: ""
        property int key: 0
        property string closeTip: "Скрыть подтверждение"
        function close() { visible = false; }
    }

    QtObject {
        id: fakePresenter
        property var updateLink: null
        signal openFailed(string text)
        property var tariffPage: null
        property var storePage: null
        property bool disclosureOpen: false
        property string disclosureTitle: "Как Lumivane использует данные"
        property var disclosureParagraphs: ["Абзац."]
        property string privacyButton: "Политика конфиденциальности"
        property string declineButton: "Не сейчас"
        property string acceptButton: "Разрешить и продолжить"
        property var loginPage: null
        property var devicesDialog: null
        property bool deletionOpen: false
        property string deletionTitle: "Удалить аккаунт Lumivane?"
        property string deletionText: ""
        property string deletionButton: "Запросить удаление"
        property var deletionCode: null
        property bool logoutOpen: false
        property string logoutTitle: "Выйти из Lumivane?"
        property string logoutText: ""
        property string logoutCancelButton: "Отмена"
        property string logoutButton: "Выйти и убрать подписку"
        property bool failureOpen: false
        property string failureTitle: "Подписка не работает"
        property string failureText: ""
        property string failureStayButton: "Остаться"
        property string failureActButton: "Войти по email"
        function answerDisclosure(accepted) { disclosureOpen = false; }
        function openPrivacyPage() {}
        function answerFailure(act) { failureOpen = false; }
        function answerLogout(leave) { logoutOpen = false; }
        function answerDeletion(request) { deletionOpen = false; }
        property bool outsideNetworkOpen: false
        property string outsideNetworkText: ""
        property bool networkQuestionOpen: false
        property var networkChoices: ["Мобильный интернет: Мегафон / Yota",
                                      "Мобильный интернет: другой оператор", "Wi-Fi или не знаю"]
        property bool helpOpen: false
        property string helpText: ""
        property string helpAction: ""
        property var answers: []
        function closeOutsideNetwork() { outsideNetworkOpen = false; answers.push("outside"); }
        function answerNetwork(index) {
            if (!networkQuestionOpen)
                return;
            networkQuestionOpen = false;
            answers.push("network " + index);
        }
        function answerHelp(act) {
            if (!helpOpen)
                return;
            helpOpen = false;
            answers.push("help " + act);
        }
    }

    Component {
        id: windowComponent
        Main {
            app: fakeApp
            presenter: fakePresenter
        }
    }

    TestCase {
        id: test
        name: "HomeWindow"
        when: windowShown

        property var window: null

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
        // The window's header, content and popups.
        function named(name) {
            const places = [window.header, window.contentItem];
            for (let i = 0; i < window.data.length; ++i)
                places.push(window.data[i]);
            for (const place of places) {
                const found = find(place, name);
                if (found)
                    return found;
            }
            return null;
        }

        // Eight cards, the first expanded with five servers: longer than the window.
        function fillList() {
            const model = fakeView.subscriptions;
            model.clear();
            for (let c = 0; c < 8; ++c) {
                const id = "c" + c;
                const expanded = c === 0;
                model.append({ kind: "card", rowKey: "card-" + id, subscription: c, node: -1,
                               values: root.cardValues(id, "Провайдер " + c, expanded, !expanded) });
                if (!expanded)
                    continue;
                for (let n = 0; n < 5; ++n)
                    model.append({ kind: "server", rowKey: "server-" + id + "-" + n,
                                   subscription: c, node: n,
                                   values: { name: "Сервер " + n, chosen: n === 0, selected: true,
                                             enabled: true, latencyText: "", latencyTooltip: "",
                                             last: n === 4 } });
            }
        }

        function init() {
            fakeView.errorText = "";
            fakeView.powerConnected = false;
            fakeView.showWireGuard = false;
            fakeView.refreshes = 0;
            fakeView.added = [];
            fillList();
            window = createTemporaryObject(windowComponent, root, { width: 480, height: 720 });
            verify(window);
            window.requestActivate();
            tryCompare(window, "active", true);
            waitForRendering(window.contentItem);
        }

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
                if (item && fakeView.subscriptions.get(i).rowKey === key)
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
            compare(fakeView.added, [text]);
        }

        function test_addedCardIsBroughtIntoView() {
            scrollDown();
            typeIntoAddDialog("new");
            tryVerify(() => rowItem("card-new") && inView(rowItem("card-new")), 3000,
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
            fakeView.powerConnected = true;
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
            compare(fakeView.added, []);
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
            compare(fakeView.added, []);
        }

        function test_refreshKeys_data() {
            return [
                { tag: "F5", key: Qt.Key_F5, modifiers: Qt.NoModifier },
                { tag: "Ctrl+R", key: Qt.Key_R, modifiers: Qt.ControlModifier },
            ];
        }
        function test_refreshKeys(data) {
            keyClick(data.key, data.modifiers);
            compare(fakeView.refreshes, 1);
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
            fakePresenter.answers = [];
            fakePresenter.networkQuestionOpen = true;
            const question = named("network-question");
            tryCompare(question, "opened", true);
            compare(question.title, "Какая сеть сейчас используется?");
            mouseClick(named("network-choice-1"));
            tryCompare(question, "visible", false);

            fakePresenter.helpText = "Свежего достоверного замера выбранного сервера пока нет.";
            for (const action of ["Подключить БС Мегафон Yota", ""]) {
                fakePresenter.helpAction = action;
                fakePresenter.helpOpen = true;
                const help = named("connection-help");
                tryCompare(help, "opened", true);
                compare(help.title, "Помощь с подключением");
                const second = named("connection-help-action");
                compare(second.visible, action.length > 0);
                compare(named("connection-help-close").text, "Закрыть");
                mouseClick(action ? second : named("connection-help-close"));
                tryCompare(help, "visible", false);
            }
            compare(fakePresenter.answers, ["network 1", "help true", "help false"]);
        }

        // From the settings sheet to the licences page the home screen stays covered: the update
        // prompt finds no moment to slip in between the two.
        function test_homeStaysCoveredFromTheSheetToTheLicences() {
            const sheet = named("settings-sheet");
            sheet.open();
            tryCompare(sheet, "opened", true);
            compare(fakePrompt.homeOnTop, false);
            fakePrompt.seen = [];
            sheet.licensesRequested();
            const page = named("licenses-page");
            tryCompare(page, "opened", true);
            tryCompare(sheet, "visible", false);
            compare(fakePrompt.seen.indexOf(true), -1, "the home screen never counted as on top");
            page.close();
            tryCompare(fakePrompt, "homeOnTop", true);
        }

        function wireGuardRow(id, title, local, selected) {
            return { pageId: id, title: title, status: local ? "Сохранено на этом устройстве" : "Свободен",
                     detail: local ? "" : "DE · Нет актуальных данных", local: local,
                     selected: selected, available: true, dimmed: false, canRelease: false,
                     canDelete: local, detailsTitle: title,
                     detailsText: local ? "Сохранено только на этом устройстве" : "DE" };
        }

        function test_wireGuardTabStates() {
            fakeWireGuard.accountProfiles = [];
            fakeWireGuard.localProfiles = [];
            fakeWireGuard.signedIn = false;
            fakeWireGuard.powerEnabled = false;
            fakeWireGuard.asked = [];
            mouseClick(named("tab-wireguard"));
            tryCompare(fakeView, "showWireGuard", true);
            // Empty: the sign-in button and the hint for hand-added files; nothing to connect.
            const hint = named("wireguard-local-empty");
            verify(hint);
            tryVerify(() => hint.visible);
            verify(named("wireguard-login").visible);
            compare(named("wireguard-power-button").enabled, false);
            mouseClick(named("wireguard-login"));
            compare(fakeWireGuard.asked, ["login"]);

            // With profiles: one card each; a tap on a card selects it.
            fakeWireGuard.signedIn = true;
            fakeWireGuard.accountProfiles = [wireGuardRow("account:7", "Слот 7 · Frankfurt", false, false)];
            fakeWireGuard.localProfiles = [wireGuardRow("local:k", "office", true, true)];
            fakeWireGuard.powerEnabled = true;
            tryVerify(() => !hint.visible);
            verify(!named("wireguard-login").visible);
            const card = named("wireguard-card-account:7");
            verify(card);
            // The list has laid the new cards out, one under the other.
            tryVerify(() => named("wireguard-card-local:k").y > card.y + card.height / 2);
            mouseClick(card);
            compare(fakeWireGuard.asked, ["login", "select account:7"]);

            // Connected: the power button shows it and offers to disconnect.
            fakeWireGuard.powerConnected = true;
            fakeWireGuard.powerLabel = "Отключить";
            fakeWireGuard.panelTitle = "WireGuard подключён";
            const power = named("wireguard-power-button");
            tryCompare(power, "connected", true);
            mouseClick(power);
            compare(fakeWireGuard.asked[2], "power");

            // The details of a hand-added profile.
            mouseClick(named("wireguard-card-info-local:k"));
            const details = named("wireguard-details-dialog");
            tryCompare(details, "opened", true);
            compare(details.title, "office");
            details.close();
        }
    }
}
