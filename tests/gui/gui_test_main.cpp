#include <QApplication>

#include <gtest/gtest.h>

// Window behaviour that depends on the kind of application: the program is a widgets application
// (for the tray menu and alerts) showing a Qt Quick window, and so are these tests.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
