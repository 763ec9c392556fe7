// Qt Quick tests of the home screen components; the test files sit next to this one.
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
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(lumivane_screen, Setup)

#include "qml_test_main.moc"
