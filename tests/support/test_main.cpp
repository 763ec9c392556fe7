#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

namespace {

// Objects a test handed to deleteLater (finished network replies, probes, sockets) go with the
// test that made them, not at some later test's event loop or never: the leak checker then
// tells real leaks from objects still waiting for their turn.
class DeferredDeletions : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

// Channels, timers and coroutines all need an event loop in the test process.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DeferredDeletions);
    return RUN_ALL_TESTS();
}
