#include "app_main.h"

#include "app_root.h"
#include "ui/home_view_model.h"
#include "ui/lumivane_app.h"

#include <QFont>
#include <QQuickStyle>
#include <QTimer>

#include <chrono>
#include <memory>
#include <utility>

namespace lumivane {
namespace {

// The window from the app's QML module "Lumivane", registered when this library loaded.
const QUrl& mainQml() {
    static const QUrl url(QStringLiteral("qrc:/qt-project.org/imports/Lumivane/Main.qml"));
    return url;
}

// How long a loaded window waits for the saved list before it shows its spinner instead (a
// keyring that asks for its password first).
constexpr std::chrono::milliseconds listWait{200};

// Runs `make` once the saved list is in, so that the window's first frame shows it rather than
// a spinner for a moment; after `listWait` without it, runs it anyway.
void whenListed(HomeViewModel* list, std::function<void()> make) {
    if (list->loaded()) {
        make();
        return;
    }
    // Takes the connection and the timer with it once `make` has run.
    auto* waiting = new QObject(list);
    const auto once = [waiting, make = std::make_shared<std::function<void()>>(std::move(make))] {
        if (!*make)
            return;
        const auto run = std::exchange(*make, nullptr);
        waiting->deleteLater();
        run();
    };
    QObject::connect(list, &HomeViewModel::screenChanged, waiting, [list, once] {
        if (list->loaded())
            once();
    });
    QTimer::singleShot(listWait, waiting, once);
}

} // namespace

std::unique_ptr<QQmlComponent> appPrepare(QQmlApplicationEngine& engine) {
    // The style decides which controls the imports bring, so it comes before any of them.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Only read, never created: the engine's type cache keeps what it loads for appMain.
    return std::make_unique<QQmlComponent>(&engine, mainQml(), QQmlComponent::Asynchronous);
}

std::unique_ptr<QObject> appMain(QQmlApplicationEngine& engine, HostConnection host,
                                 QQmlComponent* prepared,
                                 std::function<void(QObject* window)> windowMade) {
    // Set here when appPrepare did not run; once the controls are loaded it may not change.
    if (QQuickStyle::name().isEmpty())
        QQuickStyle::setStyle(QStringLiteral("Material"));
    auto root = std::make_unique<AppRoot>(host);
    AppRoot* view = root.get();
    // Server names often carry flag emoji, which the interface font lacks. The colour emoji font
    // comes first among the fallbacks, before any font the desktop would pick that draws them as
    // grey boxes or in black and white.
    QFont::insertSubstitution(view->app()->fontFamily(), QStringLiteral("Noto Color Emoji"));
    engine.setInitialProperties(
        {{QStringLiteral("app"), QVariant::fromValue(view->app())},
         {QStringLiteral("presenter"), QVariant::fromValue(view->presenter())}});
    // The window comes from the engine's type cache, which the prepared load has filled; after
    // a failed one the engine reports the same errors again.
    std::function<void()> make = [&engine, windowMade = std::move(windowMade)] {
        engine.load(mainQml());
        const auto windows = engine.rootObjects();
        windowMade(windows.isEmpty() ? nullptr : windows.constFirst());
    };
    HomeViewModel* list = view->app()->home()->view();
    if (!prepared || !prepared->isLoading()) {
        whenListed(list, std::move(make));
        return root;
    }
    // A loading component changes its status once more: to ready, or to failed.
    QObject::connect(
        prepared, &QQmlComponent::statusChanged, prepared,
        [list, make = std::move(make)] { whenListed(list, make); }, Qt::SingleShotConnection);
    return root;
}

} // namespace lumivane
