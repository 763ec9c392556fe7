/*
 * Checks that a QuitKey event filter installed on a Qt Quick window calls its callback on Ctrl+Q,
 * whether or not a text field holds the focus, and not on other keys. Each case builds a fresh
 * window, waits until it is shown and active, sends one key click and compares the number of
 * calls.
 */
#include "quit_key.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace lumivane {
namespace {

// quits is the number of callback calls expected from one click.
struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool fieldFocused;
    int quits;
};

// Lets gtest print a case by its name.
void PrintTo(const KeyCase& key, std::ostream* out) {
    *out << key.name;
}

class QuitKeyTest : public ::testing::TestWithParam<KeyCase> {};

// A Qt Quick window like the main one, with a text field that may hold the focus.
std::unique_ptr<QQuickWindow> makeWindow(QQmlEngine& engine, bool fieldFocused) {
    QQmlComponent component(&engine);
    // The field is exposed as a property so the test can give it the focus.
    component.setData(R"(
        import QtQuick
        Window {
            width: 200; height: 100
            property alias field: field
            TextInput { id: field; width: 100; height: 30 }
        }
    )",
                      QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    // A component that fails to build gives nullptr, which the test's ASSERT_TRUE reports.
    if (!window)
        return nullptr;
    if (fieldFocused)
        window->property("field").value<QQuickItem*>()->forceActiveFocus();
    return window;
}

TEST_P(QuitKeyTest, QuitsOnCtrlQFromTheWindow) {
    const KeyCase& c = GetParam();
    QQmlEngine engine;
    auto window = makeWindow(engine, c.fieldFocused);
    ASSERT_TRUE(window);
    int quits = 0;
    QuitKey quitKey([&quits] { ++quits; });
    window->installEventFilter(&quitKey);
    window->show();
    // Waiting for the window to be exposed and active makes sure the key click reaches it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    QTest::keyClick(window.get(), c.key, c.modifiers);
    EXPECT_EQ(quits, c.quits);
}

// Ctrl+Shift+Q and Ctrl+W expect no call. The last argument names each instance after its case,
// for example Keys/QuitKeyTest.QuitsOnCtrlQFromTheWindow/CtrlQ.
INSTANTIATE_TEST_SUITE_P(
    Keys, QuitKeyTest,
    ::testing::Values(KeyCase{"CtrlQ", Qt::Key_Q, Qt::ControlModifier, false, 1},
                      KeyCase{"CtrlQInTextField", Qt::Key_Q, Qt::ControlModifier, true, 1},
                      KeyCase{"PlainQ", Qt::Key_Q, Qt::NoModifier, true, 0},
                      KeyCase{"CtrlShiftQ", Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier,
                              false, 0},
                      KeyCase{"CtrlW", Qt::Key_W, Qt::ControlModifier, false, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& key) { return std::string(key.param.name); });

} // namespace
} // namespace lumivane
