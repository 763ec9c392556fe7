/*
 * Chooses Qt Quick's software renderer when the DRI folder lists no renderD* node, unless the
 * environment already names a backend.
 */
#include "scene_graph_backend.h"

#include <QDir>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace lumivane {

bool hasHardwareRenderNode(const QString& driFolder) {
    // QDir::System lets device nodes be listed; Files alone would skip them.
    return !QDir(driFolder)
                .entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files)
                .isEmpty();
}

void chooseSceneGraphBackend() {
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
        qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
    if (!hasHardwareRenderNode())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace lumivane
