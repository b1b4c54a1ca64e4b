// GoogleTest main for tests of what a screen reader gets: a QApplication
// on the X server of with_xvfb.sh, started once Qt's accessibility has
// come up on the AT-SPI bus of with_atspi.sh.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    // Qt's bridge to the AT-SPI bus comes up once events are processed.
    QDeadlineTimer deadline(20000);
    while (!QAccessible::isActive() && !deadline.hasExpired())
        QTest::qWait(20);
    if (!QAccessible::isActive()) {
        std::fprintf(stderr, "%s: Qt's accessibility did not come up on the AT-SPI bus\n", argv[0]);
        return 1;
    }
    return RUN_ALL_TESTS();
}
