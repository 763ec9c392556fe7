#include <QCoreApplication>

#include <gtest/gtest.h>

// Channels, timers and coroutines all need an event loop in the test process.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
