#pragma once

#include <QString>

namespace lumivane {

// Whether the machine has a GPU render node ("renderD*" in `driFolder`). Without one, OpenGL
// can only be a software rasteriser.
bool hasHardwareRenderNode(const QString& driFolder = QStringLiteral("/dev/dri"));

// Picks Qt Quick's own software renderer when there is no GPU to draw with. Emulating OpenGL on
// the CPU (llvmpipe) costs the window about 60 MB of memory and a quarter of its start-up, and
// draws no better than the software renderer does for this UI, which has no shaders. A backend
// chosen through the environment (QT_QUICK_BACKEND, QSG_RHI_BACKEND) is left alone. Call before
// the first window is created.
void chooseSceneGraphBackend();

} // namespace lumivane
