#include "app_main.h"

#include "app_root.h"

#include <QQuickStyle>

namespace lumivane {

std::unique_ptr<QObject> appMain(QQmlApplicationEngine& engine, HostConnection host) {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    auto root = std::make_unique<AppRoot>(host);
    AppRoot* view = root.get();
    engine.setInitialProperties(
        {{QStringLiteral("app"), QVariant::fromValue(view->app())},
         {QStringLiteral("presenter"), QVariant::fromValue(view->presenter())}});
    engine.load(QUrl(QStringLiteral("qrc:/lumivane/ui/qml/Main.qml")));
    return root;
}

} // namespace lumivane
