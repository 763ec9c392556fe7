#include "app_main.h"

#include "app_root.h"

#include <QQuickStyle>

namespace lumivane {

std::unique_ptr<QObject> appMain(QQmlApplicationEngine& engine, HostConnection host) {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    auto root = std::make_unique<AppRoot>(host);
    engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(root->app())}});
    engine.load(QUrl(QStringLiteral("qrc:/lumivane/ui/qml/Main.qml")));
    return root;
}

} // namespace lumivane
