#include "ui/scanner_module.h"

#include "common/log.h"

#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace lumivane {

bool loadScannerModule() {
    static bool loaded = false;
    if (loaded)
        return true;
    // Installed, and built, in the folder of the library holding this function.
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&loadScannerModule), &self) == 0 || !self.dli_fname) {
        qCWarning(logUi) << "cannot find the app library's folder for the QR scanner";
        return false;
    }
    QLibrary library(QFileInfo(QString::fromLocal8Bit(self.dli_fname)).absolutePath() +
                     QStringLiteral("/lumivane-scanner"));
    // Never unloaded: the registered types stay in use for as long as the app runs.
    loaded = library.load();
    if (!loaded)
        qCWarning(logUi) << "cannot load the QR scanner:" << library.errorString();
    return loaded;
}

} // namespace lumivane
