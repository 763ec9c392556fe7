import QtQuick
import QtTest
import Lumivane

Item {
    id: root
    width: 480
    height: 400

    // Stands in for the card's view model: the states the card draws and the presses it makes.
    QtObject {
        id: fakeCard
        property bool enabled: false
        property string title: "Сетевое расширение WireGuard"
        property string status: ""
        property string guidance: ""
        property string message: ""
        property bool buttonVisible: true
        property string buttonLabel: ""
        property bool buttonEnabled: true
        property int presses: 0
        function press() { presses += 1; }
    }

    Component {
        id: cardComponent
        PermissionCard { width: 440; model: fakeCard }
    }

    TestCase {
        name: "PermissionCard"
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
            return null;
        }

        function init() { fakeCard.presses = 0; }

        function test_states_data() {
            return [
                { tag: "enabled", enabled: true, status: "Включено в системе",
                  guidance: "Всё готово. Выберите сервер и подключитесь.", message: "",
                  buttonVisible: false, label: "", buttonEnabled: false, presses: 0 },
                { tag: "required", enabled: false, status: "Требуется разрешение системы",
                  guidance: "Разрешите Lumivane в разделе «Настройки сети».", message: "",
                  buttonVisible: true, label: "Разрешить WireGuard", buttonEnabled: true,
                  presses: 1 },
                { tag: "asking", enabled: false, status: "Требуется разрешение системы",
                  guidance: "Разрешите Lumivane в разделе «Настройки сети».", message: "",
                  buttonVisible: true, label: "Ожидаем систему…", buttonEnabled: false,
                  presses: 0 },
                { tag: "settings after a failed request", enabled: false,
                  status: "Требуется разрешение системы",
                  guidance: "Разрешите Lumivane в разделе «Настройки сети».",
                  message: "Откройте Настройки системы по инструкции выше.", buttonVisible: true,
                  label: "Открыть настройки системы", buttonEnabled: true, presses: 1 },
                { tag: "unknown", enabled: false, status: "Не удалось проверить разрешение",
                  guidance: "Разрешите Lumivane в разделе «Настройки сети».", message: "",
                  buttonVisible: true, label: "Разрешить WireGuard", buttonEnabled: true,
                  presses: 1 },
            ];
        }
        function test_states(data) {
            fakeCard.enabled = data.enabled;
            fakeCard.status = data.status;
            fakeCard.guidance = data.guidance;
            fakeCard.message = data.message;
            fakeCard.buttonVisible = data.buttonVisible;
            fakeCard.buttonLabel = data.label;
            fakeCard.buttonEnabled = data.buttonEnabled;
            const card = createTemporaryObject(cardComponent, root);
            waitForRendering(card);

            compare(findByName(card, "permission-tick").ticked, data.enabled);
            compare(findByName(card, "permission-status").text, data.status);
            compare(findByName(card, "permission-guidance").text, data.guidance);
            const message = findByName(card, "permission-message");
            compare(message.visible, data.message.length > 0);
            compare(message.text, data.message);
            const button = findByName(card, "permission-button");
            compare(button.visible, data.buttonVisible);
            if (data.buttonVisible) {
                compare(button.text, data.label);
                // A disabled button takes no press.
                mouseClick(button);
            }
            compare(fakeCard.presses, data.presses);
        }

        // A long instruction wraps inside the card instead of widening it.
        function test_longTextsWrap() {
            fakeCard.guidance = "Разрешите Lumivane в разделе «Настройки сети». ".repeat(6);
            const card = createTemporaryObject(cardComponent, root);
            waitForRendering(card);
            const guidance = findByName(card, "permission-guidance");
            verify(guidance.lineCount > 1);
            verify(guidance.width <= card.width);
        }
    }
}
