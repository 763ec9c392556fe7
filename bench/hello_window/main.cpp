// The floor for the app's start-up and idle figures: a Material window with one label, started
// as the app starts (QApplication, the same scene graph backend choice, the same platform), that
// reports its first frame the way the app's start-up report does and then stays idle.
//   lumivane-hello-window [--quit]
#include "scene_graph_backend.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

std::int64_t helloNowNs() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The process start from /proc/self/stat (field 22, clock ticks since boot).
std::int64_t helloProcessStartNs() {
    QFile file(QStringLiteral("/proc/self/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return 0;
    return fields[19].toLongLong() * (1'000'000'000 / sysconf(_SC_CLK_TCK));
}

constexpr const char* helloQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    width: 420
    height: 760
    visible: true
    Material.theme: Material.Dark
    Label {
        anchors.centerIn: parent
        text: "Привет"
    }
}
)";

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const bool quit = argc > 1 && std::strcmp(argv[1], "--quit") == 0;
    lumivane::chooseSceneGraphBackend();
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    QQmlApplicationEngine engine;
    engine.loadData(helloQml);
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    bool reported = false;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&reported, quit] {
            if (reported)
                return;
            reported = true;
            const double ms = static_cast<double>(helloNowNs() - helloProcessStartNs()) / 1e6;
            std::fprintf(stderr, "lumivane-hello {\"firstFrameMs\":%.3f}\n", ms);
            std::fflush(stderr);
            if (quit)
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        },
        Qt::DirectConnection);
    return QApplication::exec();
}
