// The client against a real dbus-daemon and against the sockets bad_bus
// plays: every call ends once, in its time limit, and nothing waits.
#include "BusPeer.h"

#include <OwnBus.h>

#include <buses/BusClient.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <optional>
#include <systemd/sd-bus.h>

namespace {

constexpr int limitMs = 1000;
// Qt's coarse timers may fire up to 5 % early.
constexpr int coarseLimitMs = limitMs * 95 / 100;
// Time for the loop to come round on a loaded machine, past a limit.
constexpr int turnMs = limitMs;

const BusMethod getId{QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")};

BusMethod echo(const QString& service)
{
    return {service, QLatin1String(BusPeer::path), QLatin1String(BusPeer::interface), QStringLiteral("Echo")};
}

BusClient::Arguments text(const char* said)
{
    return [said](sd_bus_message* message) { return sd_bus_message_append(message, "s", said); };
}

// The test's own bus as the session bus, with a connection made anew.
BusClient& clientOf(const OwnBus& bus)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    BusClient& client = BusClient::of(Bus::Session);
    client.close();
    return client;
}

struct Ended {
    std::optional<BusReply> reply;
    qint64 afterMs = -1;
};

Ended callAndWait(BusClient& client, const BusMethod& method, const BusClient::Arguments& arguments,
                  int timeoutMs = limitMs)
{
    Ended ended;
    QObject context;
    QElapsedTimer clock;
    clock.start();
    bool returned = false;
    client.call(method, arguments, timeoutMs, &context, [&](const BusReply& reply) {
        EXPECT_TRUE(returned) << "answered from the event loop, not from within the call";
        EXPECT_FALSE(ended.reply) << "answered once";
        ended.reply = reply;
        ended.afterMs = clock.elapsed();
    });
    returned = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended.reply.has_value(); }, timeoutMs + turnMs));
    return ended;
}

struct Case {
    const char* name;
    const char* ways;
    // The reply's error, or empty for GetId's 32 characters. A hang-up is
    // the bus's, whether found as the connection is made or by sd-bus once
    // it is.
    const char* error;
    // Whether the bus is found out before the time limit.
    bool fast;
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

const Case cases[] = {
    {"RealBus", "daemon", "", true},
    {"RelayedRealBus", "relay", "", true},
    {"HangsUpAtOnce", "close", BusReply::noConnectionName, true},
    {"HangsUpAtBegin", "hangup", BusReply::noConnectionName, true},
    {"Silent", "silent", BusReply::timedOutName, false},
    {"NoAnswerToHello", "no-hello", BusReply::timedOutName, false},
    {"AnswersHelloThenNothing", "answer", BusReply::timedOutName, false},
    {"RealBusPassesHelloThenNothing", "relay-hello", BusReply::timedOutName, false},
};

class EachCall : public testing::TestWithParam<Case> {};

TEST_P(EachCall, EndsOnceWithinItsLimit)
{
    const Case& row = GetParam();
    OwnBus bus(QString::fromLatin1(row.ways));
    ASSERT_TRUE(bus.ready());
    BusClient& client = clientOf(bus);
    const Ended ended = callAndWait(client, getId, {});
    ASSERT_TRUE(ended.reply);
    const std::string error = ended.reply->errorName().toStdString();
    EXPECT_EQ(error, row.error) << ": " << ended.reply->errorText().toStdString();
    if (!*row.error) {
        EXPECT_EQ(ended.reply->string().value_or(QString()).size(), 32) << "the bus's id";
    }
    if (ended.reply->timedOut()) {
        EXPECT_EQ(ended.reply->errorText(), QStringLiteral("no answer within %1 ms").arg(limitMs));
    }
    if (row.fast) {
        EXPECT_LT(ended.afterMs, limitMs) << "found out before the limit";
    } else {
        EXPECT_GE(ended.afterMs, coarseLimitMs) << "waited its whole limit";
    }
}

INSTANTIATE_TEST_SUITE_P(Buses, EachCall, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

TEST(BusClient, NoSocketFailsAtOnceInWords)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/voltrun-test-bus");
    BusClient& client = BusClient::of(Bus::Session);
    client.close();
    const Ended ended = callAndWait(client, getId, {});
    ASSERT_TRUE(ended.reply);
    EXPECT_EQ(ended.reply->errorName().toStdString(), BusReply::noConnectionName);
    EXPECT_EQ(ended.reply->errorText().toStdString(), "No such file or directory");
    EXPECT_LT(ended.afterMs, limitMs);
}

// What a late answer grants must still be had, to be given back.
TEST(BusClient, AnAnswerAfterTheLimitReachesLate)
{
    OwnBus bus(QStringLiteral("daemon"));
    ASSERT_TRUE(bus.ready());
    BusPeer peer(bus.address(), 2 * limitMs);
    ASSERT_TRUE(peer.started());
    peer.takeName(QStringLiteral("test.Late"));
    BusClient& client = clientOf(bus);
    QObject context;
    std::optional<BusReply> first;
    std::optional<BusReply> late;
    client.call(
        echo(QStringLiteral("test.Late")), text("granted"), limitMs, &context,
        [&](const BusReply& reply) { first = reply; }, [&](const BusReply& reply) { late = reply; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return late.has_value(); }, 2 * limitMs + turnMs));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->timedOut());
    EXPECT_FALSE(late->isError()) << late->errorText().toStdString();
    EXPECT_EQ(late->string(), QStringLiteral("granted"));
}

TEST(BusClient, TellsANamesOwnerAsItComesAndGoes)
{
    OwnBus bus(QStringLiteral("daemon"));
    ASSERT_TRUE(bus.ready());
    BusPeer peer(bus.address(), 0);
    ASSERT_TRUE(peer.started());
    BusClient& client = clientOf(bus);
    QObject context;
    QStringList told;
    const BusClient::Subscription watch =
        client.watchOwner(QStringLiteral("test.Owned"), &context, [&](const QString& owner) { told << owner; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 1; }, limitMs + turnMs));
    EXPECT_EQ(told, QStringList{QString()}) << "no owner yet, said once";
    peer.takeName(QStringLiteral("test.Owned"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 2; }, limitMs + turnMs));
    EXPECT_EQ(told.at(1), peer.uniqueName());
    peer.releaseName(QStringLiteral("test.Owned"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 3; }, limitMs + turnMs));
    EXPECT_EQ(told.at(2), QString());
}

// A signal named by its sender's name is heard from its owner alone.
TEST(BusClient, HearsASignalFromTheNamedSenderOnly)
{
    OwnBus bus(QStringLiteral("daemon"));
    ASSERT_TRUE(bus.ready());
    BusPeer owner(bus.address(), 0);
    BusPeer other(bus.address(), 0);
    ASSERT_TRUE(owner.started() && other.started());
    owner.takeName(QStringLiteral("test.Sender"));
    BusClient& client = clientOf(bus);
    QObject context;
    QStringList senders;
    const BusSignal ping{QStringLiteral("test.Sender"),
                         QLatin1String(BusPeer::path),
                         QLatin1String(BusPeer::interface),
                         QStringLiteral("Ping"),
                         {}};
    const BusClient::Subscription hearing =
        client.subscribe(ping, &context, [&](const BusReply& signal) { senders << signal.sender(); });
    // The daemon has the rule once a call sent after it is answered.
    ASSERT_TRUE(callAndWait(client, getId, {}).reply);
    other.ping();
    owner.ping();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !senders.isEmpty(); }, limitMs + turnMs));
    EXPECT_EQ(senders, QStringList{owner.uniqueName()});
}

// A bus that goes fails what waited on it at once, says so, and the next
// call connects anew.
TEST(BusClient, ABusThatGoesFailsItsCallsAndIsConnectedAnew)
{
    OwnBus bus(QStringLiteral("daemon"));
    ASSERT_TRUE(bus.ready());
    BusPeer peer(bus.address(), 10 * limitMs);
    ASSERT_TRUE(peer.started());
    peer.takeName(QStringLiteral("test.Slow"));
    BusClient& client = clientOf(bus);
    QSignalSpy closed(&client, &BusClient::closed);
    QObject context;
    std::optional<BusReply> reply;
    client.call(echo(QStringLiteral("test.Slow")), text("x"), 10 * limitMs, &context,
                [&](const BusReply& answer) { reply = answer; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.ready(); }, limitMs + turnMs));
    ASSERT_TRUE(bus.restart());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, limitMs + turnMs));
    EXPECT_EQ(reply->errorName().toStdString(), BusReply::noConnectionName);
    EXPECT_EQ(closed.size(), 1);
    const Ended again = callAndWait(client, getId, {});
    ASSERT_TRUE(again.reply);
    EXPECT_FALSE(again.reply->isError()) << again.reply->errorText().toStdString();
}

// More than the socket takes at once is written as the bus reads it.
TEST(BusClient, ACallLargerThanTheSocketTakesIsWrittenWhole)
{
    OwnBus bus(QStringLiteral("daemon"));
    ASSERT_TRUE(bus.ready());
    BusPeer peer(bus.address(), 0);
    ASSERT_TRUE(peer.started());
    peer.takeName(QStringLiteral("test.Large"));
    BusClient& client = clientOf(bus);
    // On a connection that is up, with nothing left to write.
    ASSERT_TRUE(callAndWait(client, getId, {}).reply);
    // sd-bus asks for socket buffers of 8 MiB.
    const QByteArray large(24 << 20, 'x');
    const Ended ended = callAndWait(
        client, echo(QStringLiteral("test.Large")),
        [&large](sd_bus_message* message) { return sd_bus_message_append(message, "s", large.constData()); },
        10 * limitMs);
    ASSERT_TRUE(ended.reply);
    EXPECT_FALSE(ended.reply->isError()) << ended.reply->errorText().toStdString();
    EXPECT_EQ(ended.reply->string().value_or(QString()).size(), large.size());
}

// What still waits when the program closes the connection fails with it.
TEST(BusClient, ClosingFailsWhatWaits)
{
    OwnBus bus(QStringLiteral("silent"));
    ASSERT_TRUE(bus.ready());
    BusClient& client = clientOf(bus);
    QObject context;
    std::optional<BusReply> reply;
    client.call(getId, {}, 10 * limitMs, &context, [&](const BusReply& answer) { reply = answer; });
    client.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, limitMs));
    EXPECT_EQ(reply->errorName().toStdString(), BusReply::noConnectionName);
}

}
