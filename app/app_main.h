#pragma once

#include "common/link_stream.h"
#include "common/messenger.h"
#include "platform/push_messaging.h"
#include "platform/secure_store.h"
#include "platform/store_purchases.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>

#include <functional>
#include <memory>

namespace lumivane {

// What the host hands the UI library when it loads it.
struct HostConnection {
    MessengerEndpoint& messenger;
    platform::SecureStore& store;
    LinkStream& links;
    // The platform's push-messaging client; none: no push registration.
    platform::PushMessaging* push = nullptr;
    // The application store's purchase client; none where the app is distributed directly.
    platform::StorePurchases* purchases = nullptr;
};

// Starts loading the window's QML (its imports and types) on the engine's loader thread, without
// creating it. Hand the returned component to appMain, which makes the window once it has loaded,
// and keep it until then or until the engine goes, whichever comes first.
std::unique_ptr<QQmlComponent> appPrepare(QQmlApplicationEngine& engine);

// The UI library's entry point: builds the root object with the link stream and the download
// function, and loads the window into `engine` once `prepared` has loaded (at once without one)
// and the saved list is in, or a moment later with its spinner when the list takes longer.
// Meanwhile this thread is free for the app state to restore what was saved, and for the QML
// loader, which has each of its plugins initialised here. `windowMade` gets the window, or null
// when it could not be made. The returned root lives as long as the window.
std::unique_ptr<QObject> appMain(QQmlApplicationEngine& engine, HostConnection host,
                                 QQmlComponent* prepared,
                                 std::function<void(QObject* window)> windowMade);

} // namespace lumivane
