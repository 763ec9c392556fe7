import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Lumivane.Testing
import Lumivane

Item {
    id: root
    width: 600
    height: 700

    // The app's own view model over three saved subscriptions of four servers each, against a
    // scripted host: what the components ask of it shows in its state and the host's calls.
    Component {
        id: scriptedComponent
        ScriptedApp {}
    }
    property ScriptedApp scripted: null
    readonly property HomeViewModel view: scripted && scripted.app ? scripted.app.home.view : null

    function savedSubscriptions() {
        const list = [];
        for (let c = 0; c < 3; ++c) {
            const nodes = [];
            for (let n = 0; n < 4; ++n) {
                const name = "p" + c + "s" + n;
                nodes.push({ uri: "vless://b831381d-6324-4d53-ad4f-8cda48b30811@" + name
                                  + ".example.org:443?security=tls&type=tcp#" + name,
                             name: name });
            }
            list.push({ id: "p" + c, name: "Провайдер " + c, url: null, lumivane: false,
                        nodes: nodes, usage: null, accessState: null });
        }
        return list;
    }

    Component {
        id: dialogComponent
        SubscriptionImportDialog { view: root.view; parent: root }
    }
    Component {
        id: cardComponent
        SubscriptionCard {
            width: 500
            view: root.view
            subscription: 2
            name: "Провайдер"
            selected: true
            expanded: false
            last: true
            expandKey: "expand-p"
            expandTooltip: "Показать серверы"
            measureKey: "measure-p"
            measureTooltip: "Измерить задержку серверов"
            measuring: false
            measureEnabled: true
            refreshVisible: true
            refreshEnabled: true
            refreshTooltip: "Обновить"
            closeTooltip: "Удалить подписку"
            closeEnabled: false
            figures: []
            progress: -1
            infoLine: "1 сервер"
            infoWarns: false
            accessEndedLine: ""
        }
    }
    Component {
        id: rowComponent
        ServerRow {
            width: 500
            view: root.view
            subscription: 1
            node: 3
            rowKey: "server-p-3"
        }
    }

    // As in the home list: in a column, hidden and empty until an error arrives.
    Component {
        id: errorComponent
        ColumnLayout {
            width: 500
            property alias card: card
            ErrorCard {
                id: card
                Layout.fillWidth: true
                visible: text.length > 0
            }
        }
    }

    SignalSpy { id: submitted; signalName: "submitted" }

    Component {
        id: successComponent
        PurchaseSuccessCard {
            width: 420
            title: "Тариф активирован"
            message: "Доступ обновлён — можно подключаться."
            closeTip: "Скрыть подтверждение"
        }
    }
    Component {
        id: offerComponent
        TariffOfferCard {
            width: 420
            payLabel: "Перейти к оплате"
        }
    }

    // Records what the day-pass dialog asks of its model.
    QtObject {
        id: fakeOffer
        property string title: "VAD2000 на день или месяц"
        property var features: ["2000 ГБ VLESS и неограниченное число устройств."]
        property string currentTariff: "Ваш текущий тариф: S100 · 100 ГБ. Его срок сохраняется."
        property var plans: [
            { line: "2000 ГБ VLESS на 24 часа", button: "VAD2000 на 1 день — 99 ₽", enabled: true },
            { line: "2000 ГБ VLESS на 30 дней", button: "VAD2000 на 30 дней — 899 ₽", enabled: false },
        ]
        property string dontShowAgainLabel: "Не показывать больше"
        property bool dontShowAgain: false
        property bool busy: false
        property string error: ""
        property string continueLabel: "Продолжить с S100"
        property var calls: []
        function choosePlan(i) { calls.push("plan " + i); }
        function continueCurrent() { calls.push("continue"); }
    }
    Component {
        id: vipDayComponent
        VipDayDialog { model: fakeOffer }
    }

    TestCase {
        name: "ScreenComponents"
        when: windowShown

        function findByName(item, name) {
            if (item.objectName === name)
                return item;
            const children = item.children || [];
            for (let i = 0; i < children.length; ++i) {
                const found = findByName(children[i], name);
                if (found)
                    return found;
            }
            if (item.contentItem && item.contentItem !== item) {
                const inContent = findByName(item.contentItem, name);
                if (inContent)
                    return inContent;
            }
            return null;
        }

        function initTestCase() {
            root.scripted = scriptedComponent.createObject(root);
            root.scripted.storeText("subscriptions", JSON.stringify(root.savedSubscriptions()));
            root.scripted.storeText("vpn-data-consent", "v1");
            root.scripted.start();
            tryCompare(root.view, "loaded", true);
        }
        function cleanupTestCase() {
            root.scripted.destroy();
            wait(0);
        }

        function init() {
            root.scripted.setClipboard("");
            submitted.clear();
            fakeOffer.calls = [];
            fakeOffer.dontShowAgain = false;
            fakeOffer.busy = false;
            fakeOffer.error = "";
        }

        function openDialog() {
            const dialog = createTemporaryObject(dialogComponent, root);
            submitted.target = dialog;
            dialog.open();
            tryCompare(dialog, "opened", true);
            return dialog;
        }

        function test_addReturnsTheFieldText_data() {
            return [
                { tag: "link", text: "https://example.org/sub" },
                { tag: "blank", text: "   " },
            ];
        }
        function test_addReturnsTheFieldText(data) {
            const dialog = openDialog();
            const field = findByName(dialog.contentItem, "import-text");
            verify(field);
            field.text = data.text;
            mouseClick(findByName(dialog.footer, "import-add"));
            compare(submitted.count, 1);
            compare(submitted.signalArguments[0][0], data.text);
            tryCompare(dialog, "visible", false);
        }

        function test_pasteReplacesOrEmptiesTheField() {
            const dialog = openDialog();
            const field = findByName(dialog.contentItem, "import-text");
            field.text = "old";
            root.scripted.setClipboard("vless://pasted");
            mouseClick(findByName(dialog.footer, "import-paste"));
            compare(field.text, "vless://pasted");
            root.scripted.setClipboard("");
            mouseClick(findByName(dialog.footer, "import-paste"));
            compare(field.text, "");
            compare(submitted.count, 0);
        }

        function test_cancelReturnsNothing() {
            const dialog = openDialog();
            findByName(dialog.contentItem, "import-text").text = "https://example.org/sub";
            dialog.reject();
            tryCompare(dialog, "visible", false);
            compare(submitted.count, 0);
        }

        function test_expandAndMeasureKeysReachTheirCard() {
            const card = createTemporaryObject(cardComponent, root);
            waitForRendering(card);
            const wasOpen = root.scripted.rowKeys().indexOf("server-p2-0") >= 0;
            const measured = root.scripted.calls("measureLatency");
            mouseClick(findByName(card, "expand-p"));
            compare(root.scripted.rowKeys().indexOf("server-p2-0") >= 0, !wasOpen,
                    "the third card opened or closed");
            mouseClick(findByName(card, "measure-p"));
            tryVerify(() => root.scripted.calls("measureLatency") > measured, 3000,
                      "the third card's servers are measured");
            // A server of the third card.
            const measuredHost = root.scripted.lastArguments("measureLatency");
            verify(/"p2s[0-3]\.example\.org"/.test(measuredHost), measuredHost);
        }

        function test_errorCardWrapsUpToFourLines_data() {
            const sentence = "Не удалось добавить подписку по ссылке. ";
            return [
                { tag: "short", text: "Ошибка", lines: 1, truncated: false },
                { tag: "two lines", text: sentence.repeat(2), lines: 2, truncated: false },
                { tag: "long", text: sentence.repeat(20), lines: 4, truncated: true },
            ];
        }
        function test_errorCardWrapsUpToFourLines(data) {
            const column = createTemporaryObject(errorComponent, root);
            waitForRendering(column);
            const card = column.card;
            card.text = data.text;
            waitForRendering(column);
            const label = findByName(card, "error-text");
            tryCompare(label, "lineCount", data.lines);
            compare(label.truncated, data.truncated);
            verify(card.height >= label.y + label.contentHeight);
        }

        function test_serverRowTapsOnlyWhenEnabled_data() {
            return [
                { tag: "enabled", enabled: true, node: 3 },
                { tag: "disabled while connecting", enabled: false, node: 2 },
            ];
        }
        function test_serverRowTapsOnlyWhenEnabled(data) {
            const row = createTemporaryObject(rowComponent, root, {
                name: "Амстердам", chosen: false, selected: true, serverEnabled: data.enabled,
                latencyText: "", latencyTooltip: "", last: true, node: data.node
            });
            waitForRendering(row);
            const before = root.scripted.selection();
            verify(before !== "1 " + data.node);
            mouseClick(row);
            // The selection changes as the tap reaches the view model.
            compare(root.scripted.selection(), data.enabled ? "1 " + data.node : before);
        }

        function test_successCardWithoutMotionIsStillAndWithoutConfetti() {
            const card = createTemporaryObject(successComponent, root, { reducedMotion: true });
            waitForRendering(card);
            const confetti = findByName(card, "success-confetti");
            compare(confetti.progress, 1);
            compare(confetti.iconScale, 1);
            compare(findByName(card, "success-icon").scale, 1);
            // The card holds its text: the confetti layer does not take its size away.
            const message = findByName(card, "success-message");
            verify(card.height >= message.mapToItem(card, 0, 0).y + message.height);
        }
        function test_successCardAnimatesToItsEnd() {
            const card = createTemporaryObject(successComponent, root, { reducedMotion: false });
            const confetti = findByName(card, "success-confetti");
            verify(confetti.progress < 1);
            tryCompare(confetti, "progress", 1, 5000);
            compare(findByName(card, "success-icon").scale, 1);
        }
        function test_offerCardPaysOnlyWithAnAddress_data() {
            return [
                { tag: "with an address", payUri: "https://lumivane.online/?pay=S100", button: true },
                { tag: "without one", payUri: "", button: false },
            ];
        }
        function test_offerCardPaysOnlyWithAnAddress(data) {
            const card = createTemporaryObject(offerComponent, root, { offer: {
                title: "S100 · 149 ₽ / месяц", vless: "v", networks: "n", wireGuard: "",
                locations: "", highlighted: false, payUri: data.payUri,
                noPayment: "Не удалось получить ссылку на оплату. Обновите страницу."
            } });
            waitForRendering(card);
            const requested = [];
            card.openRequested.connect((address) => requested.push(address));
            const button = findByName(card, "tariff-pay");
            compare(button.visible, data.button);
            compare(findByName(card, "tariff-no-payment").visible, !data.button);
            if (data.button) {
                mouseClick(button);
                compare(requested, [data.payUri]);
            }
        }

        function openOffer() {
            const dialog = createTemporaryObject(vipDayComponent, root);
            tryCompare(dialog, "opened", true);
            return dialog;
        }
        function inOffer(dialog, name) {
            return findByName(dialog.contentItem, name) || findByName(dialog.footer, name);
        }
        function test_dayPassOfferClosesOnlyThroughItsButtons() {
            const dialog = openOffer();
            keyClick(Qt.Key_Escape);
            mouseClick(root, 4, 4);
            verify(dialog.opened);
            compare(fakeOffer.calls, []);
            // The plan without a valid address cannot be pressed.
            const month = inOffer(dialog, "vip-day-plan-1");
            verify(!month.enabled);
            mouseClick(month);
            const box = inOffer(dialog, "vip-day-dont-show");
            mouseClick(box);
            verify(fakeOffer.dontShowAgain);
            mouseClick(inOffer(dialog, "vip-day-plan-0"));
            mouseClick(inOffer(dialog, "vip-day-continue"));
            compare(fakeOffer.calls, ["plan 0", "continue"]);
        }
        function test_dayPassOfferWhileBusyAndAfterAFailedHide_data() {
            return [
                { tag: "recording the choice", busy: true, error: "" },
                { tag: "the hide failed", busy: false,
                  error: "Не удалось сохранить настройку. Повторите попытку." },
            ];
        }
        function test_dayPassOfferWhileBusyAndAfterAFailedHide(data) {
            fakeOffer.busy = data.busy;
            fakeOffer.error = data.error;
            const dialog = openOffer();
            const line = inOffer(dialog, "vip-day-error");
            compare(line.visible, data.error.length > 0);
            compare(line.text, data.error);
            for (const name of ["vip-day-plan-0", "vip-day-dont-show", "vip-day-continue"])
                compare(inOffer(dialog, name).enabled, !data.busy, name);
        }
    }
}
