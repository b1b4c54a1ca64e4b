// A connection that is still being made, on a bus that took the greeting
// and keeps silent for the next connection: whoever asks meanwhile waits
// for it, and once it has failed its caller, every ask fails at once with
// its words; none asks that bus anything more.
#include <OwnBus.h>

#include <services/BusConnector.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

namespace {

const QString stalled = QStringLiteral("no answer to the connection within %1 ms").arg(BusConnector::answerTimeoutMs);

TEST(BusConnector, AsksWhileAConnectionIsMadeWaitForItAndHearItsFailure)
{
    OwnBus bus(QStringLiteral("relay,silent"));
    ASSERT_TRUE(bus.ready());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toLocal8Bit());
    QObject context;
    QStringList answers;
    const auto heard = [&answers](const QString& error) { answers << error; };

    QElapsedTimer clock;
    clock.start();
    BusConnector::open(BusConnector::Bus::System, &context, heard);
    ASSERT_TRUE(QTest::qWaitFor([] { return BusConnector::connecting(); }, BusConnector::answerTimeoutMs))
        << "the greeting passed, the connection is being made";
    BusConnector::open(BusConnector::Bus::System, &context, heard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 2 * BusConnector::answerTimeoutMs));
    EXPECT_EQ(answers.join(QStringLiteral(" | ")).toStdString(),
              QStringList({stalled, stalled}).join(QStringLiteral(" | ")).toStdString())
        << "the second waited for the first, asking nothing";
    EXPECT_LT(clock.elapsed(), BusConnector::answerTimeoutMs + 1500);

    // Now at once, for this bus and for the other, held up by it.
    BusConnector::open(BusConnector::Bus::System, &context, heard);
    BusConnector::open(BusConnector::Bus::Session, &context, heard);
    ASSERT_EQ(answers.size(), 4);
    EXPECT_EQ(answers[2], stalled);
    EXPECT_EQ(answers[3], QStringLiteral("Qt's D-Bus connections wait on the system bus (%1)").arg(stalled));
    EXPECT_TRUE(BusConnector::connecting());
    // Qt's D-Bus thread would hold the end of the process until libdbus gives up.
    BusConnector::endProcessIfConnecting(testing::Test::HasFailure() ? 1 : 0);
}

}
