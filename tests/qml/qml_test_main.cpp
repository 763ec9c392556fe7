// Qt Quick tests of the home screen components; the test files sit next to this one.
#include "ui/scanner_module.h"

#include <QApplication>
#include <QObject>
#include <QQuickStyle>
#include <QtQuickTest>

namespace {

// Everything the screens need from outside is set here, so the binary runs the same from ctest,
// a shell or a debugger.
class Setup : public QObject {
    Q_OBJECT

public:
    Setup() {
        // Before the application exists: no window on the desktop, whatever the session offers.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }

public Q_SLOTS:
    void applicationAvailable() {
        // The app's own style, as the app sets it before loading its screens.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // The scan page's module, loaded as the app loads it before its first scan page.
        if (!lumivane::loadScannerModule())
            qFatal("the QR scanner's library did not load");
    }
};

} // namespace

int main(int argc, char** argv) {
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    // A widgets application, as the app's own: the file picker falls back to Qt Widgets' dialog.
    QApplication application(argc, argv);
    return quick_test_main_with_setup(argc, argv, "lumivane_screen", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "qml_test_main.moc"
