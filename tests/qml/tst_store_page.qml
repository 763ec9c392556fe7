import QtQuick
import QtQuick.Controls
import QtTest
import Lumivane

Item {
    id: root
    width: 600
    height: 900

    // The store page's state as the page reads it; records what the page asks of it.
    QtObject {
        id: fakePage
        property var calls: []
        property string title: "Выбрать тариф"
        property string heading: "Ваш доступ Lumivane"
        property string intro: "Выберите объём VLESS."
        property string sandboxNote: ""
        property string monthLabel: "На месяц"
        property string yearLabel: "На год"
        property bool yearly: false
        property bool loading: false
        property string loadError: ""
        property string retryLabel: "Повторить"
        property bool busy: false
        property string status: ""
        property bool statusRestore: status !== "" && !busy
        property string paidNote: ""
        property bool purchaseEnabled: true
        property var offers: [
            { key: "a", productId: "p.s100", code: "S100", recommended: false,
              recommendedText: "По вашему расходу", traffic: "100 ГБ VLESS",
              cycle: "В каждом месячном цикле", wireGuard: "", devices: "",
              networks: "VLESS: Wi-Fi", button: "Подключить за 149 ₽ / месяц" },
            { key: "b", productId: "p.dad1000", code: "DAD1000", recommended: true,
              recommendedText: "По вашему расходу", traffic: "1000 ГБ VLESS",
              cycle: "В каждом месячном цикле", wireGuard: "WireGuard безлимитный",
              devices: "3 конфигураций", networks: "VLESS: Wi-Fi",
              button: "Подключить за 499 ₽ / месяц" }
        ]
        property string emptyText: ""
        property string billingNote: "Apple спишет полную сумму за месяц или год."
        property string restoreLabel: "Восстановить покупки"
        property string manageLabel: "Управлять подпиской Apple"
        property string termsLabel: "Условия использования"
        property string privacyLabel: "Конфиденциальность"
        function setYearly(value) { calls.push("yearly " + value); }
        function retry() { calls.push("retry"); }
        function buy(id) { calls.push("buy " + id); }
        function restore() { calls.push("restore"); }
        function openManagement() { calls.push("manage"); }
        function openTerms() { calls.push("terms"); }
        function openPrivacy() { calls.push("privacy"); }
        function close() { calls.push("close"); }
    }

    Component {
        id: pageComponent
        StoreSubscriptionsPage {
            parent: root
            width: root.width
            height: root.height
            reducedMotion: true
            page: fakePage
        }
    }

    TestCase {
        name: "StorePage"
        when: windowShown

        // An item is reached both as a child and as a content item: each counts once.
        function findAll(item, name, found) {
            if (item.objectName === name && found.indexOf(item) < 0)
                found.push(item);
            const children = item.children || [];
            for (let i = 0; i < children.length; ++i)
                findAll(children[i], name, found);
            if (item.contentItem && item.contentItem !== item)
                findAll(item.contentItem, name, found);
            return found;
        }
        function findByName(item, name) {
            const found = findAll(item, name, []);
            return found.length > 0 ? found[0] : null;
        }

        function init() {
            fakePage.calls = [];
            fakePage.busy = false;
            fakePage.status = "";
            fakePage.purchaseEnabled = true;
            fakePage.loadError = "";
        }

        function openPage() {
            const popup = createTemporaryObject(pageComponent, root);
            popup.open();
            tryCompare(popup, "opened", true);
            return popup;
        }

        function test_buyButtonsFollowPurchaseAndBusy_data() {
            return [
                { tag: "enabled", enabled: true, busy: false, clickable: true },
                { tag: "notAllowed", enabled: false, busy: false, clickable: false },
                { tag: "busy", enabled: true, busy: true, clickable: false }
            ];
        }

        function test_buyButtonsFollowPurchaseAndBusy(data) {
            fakePage.purchaseEnabled = data.enabled;
            fakePage.busy = data.busy;
            const popup = openPage();
            const buttons = findAll(popup.contentItem, "store-buy", []);
            compare(buttons.length, 2);
            for (let i = 0; i < buttons.length; ++i)
                compare(buttons[i].enabled, data.clickable);
            mouseClick(buttons[1]);
            compare(fakePage.calls, data.clickable ? ["buy p.dad1000"] : []);
        }

        function test_statusOffersRestoreOnlyWhenIdle() {
            fakePage.status = "Покупка отменена.";
            const popup = openPage();
            const restore = findByName(popup.contentItem, "store-status-restore");
            verify(restore.visible);
            mouseClick(restore);
            compare(fakePage.calls, ["restore"]);
            fakePage.busy = true;
            verify(!restore.visible);
            // The switch and the lower restore button hold still too.
            verify(!findByName(popup.contentItem, "store-period").enabled);
            verify(!findByName(popup.contentItem, "store-restore").enabled);
        }

        function test_loadErrorOffersRetry() {
            fakePage.loadError = "Не удалось загрузить тарифы. Проверьте интернет и повторите.";
            const popup = openPage();
            const retry = findByName(popup.contentItem, "store-retry");
            verify(retry.visible);
            mouseClick(retry);
            compare(fakePage.calls, ["retry"]);
        }

        function test_recommendationShowsOnItsCardOnly() {
            const popup = openPage();
            const marks = findAll(popup.contentItem, "store-offer-recommended", []);
            compare(marks.length, 2);
            verify(!marks[0].visible);
            verify(marks[1].visible);
        }
    }
}
