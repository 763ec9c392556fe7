// Qt Quick tests of the home screen components; the test files sit next to this one.
#include <QtQuickTest>

QUICK_TEST_MAIN(lumivane_screen)
