import QtQuick
import QtQuick.Controls
import QtTest
import Lumivane.Testing
import Lumivane

Item {
    id: root
    width: 440
    height: 720

    Component {
        id: pageComponent
        ScanPage { parent: root; videoFeed: testFeed }
    }

    // Pictures come from the test, never from a camera, even on a machine that has one.
    property int feedsEnded: 0
    Component {
        id: testFeed
        TestVideoFeed { Component.onDestruction: root.feedsEnded += 1 }
    }

    SignalSpy { id: finished; signalName: "finished" }
    SignalSpy { id: cancelled; signalName: "cancelled" }

    TestCase {
        name: "ScanPage"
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

        function visibleTexts(item) {
            let texts = [];
            if (!item.visible)
                return texts;
            if (item instanceof Label)
                texts.push(item.text);
            const children = item.children || [];
            for (let i = 0; i < children.length; ++i)
                texts = texts.concat(visibleTexts(children[i]));
            return texts;
        }

        // `withCamera` stands in for the system's device list; left out, the real list is read.
        function openPage(withCamera) {
            const page = createTemporaryObject(pageComponent, root,
                                               withCamera === undefined ? {} : { cameraAvailable: withCamera });
            finished.target = page;
            cancelled.target = page;
            page.open();
            tryCompare(page, "opened", true);
            return page;
        }

        function init() {
            finished.clear();
            cancelled.clear();
            // A script error in the page leaves a binding silently at its default.
            failOnWarning(/ScanPage\.qml/);
        }

        function test_theSystemDeviceListDecidesWhatShows() {
            const page = openPage();
            compare(findByName(page.contentItem, "scan-no-camera").visible, !page.cameraAvailable);
            compare(findByName(page.contentItem, "scan-camera").active, page.cameraAvailable);
        }

        function test_withoutCameraTheMessageShows() {
            const page = openPage(false);
            compare(page.width, root.width);
            compare(page.height, root.height);
            compare(findByName(page.contentItem, "scan-camera").item, null);
            compare(visibleTexts(findByName(page.contentItem, "scan-no-camera")),
                    ["Камера не найдена", "Подключите камеру или вставьте ссылку вручную."]);
            verify(visibleTexts(page.contentItem).indexOf("QR-код подписки") >= 0);
        }

        function test_closingWithoutACodeReturnsNothing_data() {
            return [
                { tag: "close button", close: (page) => mouseClick(findByName(page.contentItem, "scan-close")) },
                { tag: "Escape", close: (page) => keyClick(Qt.Key_Escape) },
            ];
        }
        function test_closingWithoutACodeReturnsNothing(data) {
            const page = openPage(false);
            data.close(page);
            tryCompare(page, "visible", false);
            compare(cancelled.count, 1);
            compare(finished.count, 0);
        }

        function test_theFirstTextClosesThePageOnce() {
            const page = openPage(false);
            page.finishWith("");
            compare(page.visible, true);
            page.finishWith("vless://first");
            page.finishWith("vless://second");
            tryCompare(page, "visible", false);
            compare(finished.count, 1);
            compare(finished.signalArguments[0][0], "vless://first");
            compare(cancelled.count, 0);
        }

        // With a camera listed the live view is built, and a code in its picture closes the page
        // with the code's text.
        function test_withCameraACodeInThePictureFinishesThePage() {
            const page = openPage(true);
            const camera = findByName(page.contentItem, "scan-camera");
            tryCompare(camera, "status", Loader.Ready);
            verify(!findByName(page.contentItem, "scan-no-camera").visible);
            verify(camera.item.feed.showQrCode("vless://scanned@example.org:443"));
            tryCompare(finished, "count", 1);
            compare(finished.signalArguments[0][0], "vless://scanned@example.org:443");
            tryCompare(page, "visible", false);
            tryCompare(camera, "item", null);
            compare(cancelled.count, 0);
        }

        // A feed that outlived its view would keep a camera running behind a closed page.
        function test_closingTheLiveViewEndsItsFeed() {
            const page = openPage(true);
            const camera = findByName(page.contentItem, "scan-camera");
            tryCompare(camera, "status", Loader.Ready);
            verify(camera.item.feed !== null);
            const ended = root.feedsEnded;
            page.close();
            tryCompare(camera, "item", null);
            tryCompare(root, "feedsEnded", ended + 1);
            compare(cancelled.count, 1);
            compare(finished.count, 0);
        }
    }
}
