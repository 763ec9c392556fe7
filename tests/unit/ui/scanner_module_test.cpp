#include "ui/scanner_module.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

namespace lumivane {
namespace {

// The scan page imports the scanner's module, which comes only from the library the app loads
// from its own folder on the first scan.
TEST(ScannerModule, LoadsFromTheAppsFolderAndGivesTheScannerToQml) {
    ASSERT_TRUE(loadScannerModule());
    EXPECT_TRUE(loadScannerModule());
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import Lumivane.Scanner\nQrScanner {}\n", QUrl());
    const std::unique_ptr<QObject> scanner(component.create());
    ASSERT_TRUE(scanner) << component.errorString().toStdString();
    EXPECT_EQ(scanner->property("found"), QVariant(false));
}

} // namespace
} // namespace lumivane
