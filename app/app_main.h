#pragma once

#include "common/link_stream.h"
#include "common/messenger.h"
#include "platform/push_messaging.h"
#include "platform/secure_store.h"
#include "platform/store_purchases.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>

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

// Loads the window's QML (its imports and types) without creating it, while nothing else needs
// this thread: what the platform reads on threads of its own meanwhile is ready for the app
// state appMain builds. Keep the returned component until appMain has returned.
std::unique_ptr<QQmlComponent> appPrepare(QQmlApplicationEngine& engine);

// The UI library's entry point: registers the licence notice, builds the root object with the
// link stream and the download function, and loads the window into `engine`. The returned
// root lives as long as the window.
std::unique_ptr<QObject> appMain(QQmlApplicationEngine& engine, HostConnection host);

} // namespace lumivane
