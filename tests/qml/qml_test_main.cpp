// Qt Quick tests of the home screen components; the test files sit next to this one.
#include "ui/qr_scanner.h"

#include <QCoreApplication>
#include <QtQuickTest>

namespace {

// The screens import the app's own QML types, registered the way the app does before loading.
void registerAppTypes() {
    lumivane::QrScanner::registerQmlType();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerAppTypes)

QUICK_TEST_MAIN(lumivane_screen)
