// The greeting against buses that answer, and that misbehave in each way
// bad_bus plays: each is found out, and a hang-up at once, not at the end
// of the wait.
#include <OwnBus.h>

#include <services/BusGreeting.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace {

constexpr int timeoutMs = 1500;

struct Case {
    const char* name;
    const char* ways;
    BusGreeting::State state;
    // What error() holds; for an answer, what GetId's answer is as long as.
    const char* error;
    bool fast;
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

const Case cases[] = {
    {"RealBus", "daemon", BusGreeting::State::Answered, "", true},
    {"RelayedRealBus", "relay", BusGreeting::State::Answered, "", true},
    {"HangsUpAtOnce", "close", BusGreeting::State::Failed, "the bus closed the connection", true},
    {"HangsUpAtBegin", "hangup", BusGreeting::State::Failed, "the bus closed the connection", true},
    {"Silent", "silent", BusGreeting::State::Failed, "no answer from the bus within", false},
    {"NoAnswerToHello", "no-hello", BusGreeting::State::Failed, "no answer from the bus within", false},
    {"AnswersHelloThenNothing", "answer", BusGreeting::State::Failed, "no answer from the bus within", false},
    {"RealBusPassesHelloThenNothing", "relay-hello", BusGreeting::State::Failed, "no answer from the bus within",
     false},
    {"AtItsConnectionLimit", "daemon-full", BusGreeting::State::Answered, "", true},
};

class Greeting : public testing::TestWithParam<Case> {};

TEST_P(Greeting, FindsOutWhatTheBusDoes)
{
    const Case& row = GetParam();
    OwnBus bus(QString::fromLatin1(row.ways));
    ASSERT_TRUE(bus.ready());
    QElapsedTimer clock;
    clock.start();
    BusGreeting greeting(bus.address());
    EXPECT_EQ(greeting.waitFor(timeoutMs), row.state) << greeting.error().toStdString();
    const QString error = greeting.error();
    EXPECT_TRUE(*row.error ? error.startsWith(QLatin1String(row.error)) : error.isEmpty()) << error.toStdString();
    if (row.fast) {
        EXPECT_LT(clock.elapsed(), timeoutMs / 2) << "found out at once";
    }
    if (row.state == BusGreeting::State::Answered) {
        ASSERT_EQ(greeting.answers().size(), 1);
        EXPECT_EQ(greeting.answers().at(0).text.size(), 32) << "the bus's id";
        EXPECT_EQ(greeting.addressToConnect(), bus.address());
    }
}

INSTANTIATE_TEST_SUITE_P(Buses, Greeting, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

// A bus at its limit takes our one connection: the next is refused, in words.
TEST(Greeting, ABusAtItsLimitRefusesTheNextInWords)
{
    OwnBus bus(QStringLiteral("daemon-full"));
    ASSERT_TRUE(bus.ready());
    BusGreeting first(bus.address());
    ASSERT_EQ(first.waitFor(timeoutMs), BusGreeting::State::Answered);
    BusGreeting second(bus.address());
    EXPECT_EQ(second.waitFor(timeoutMs), BusGreeting::State::Failed);
    EXPECT_TRUE(second.error().startsWith(QStringLiteral("the bus refused the connection: The maximum number")))
        << second.error().toStdString();
}

// The answers to the calls after Hello are read, errors too, and one of a
// type a greeting does not read is an answer all the same.
TEST(Greeting, ReadsTheAnswersToItsCalls)
{
    OwnBus bus(QStringLiteral("daemon"));
    ASSERT_TRUE(bus.ready());
    const BusGreeting::Call owner{QStringLiteral("org.freedesktop.DBus"),
                                  QStringLiteral("/org/freedesktop/DBus"),
                                  QStringLiteral("org.freedesktop.DBus"),
                                  QStringLiteral("NameHasOwner"),
                                  {QStringLiteral("org.freedesktop.DBus")}};
    const BusGreeting::Call features{QStringLiteral("org.freedesktop.DBus"),
                                     QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                     QStringLiteral("Get"),
                                     {QStringLiteral("org.freedesktop.DBus"), QStringLiteral("Interfaces")}};
    const BusGreeting::Call absent{QStringLiteral("org.a11y.Bus"),
                                   QStringLiteral("/org/a11y/bus"),
                                   QStringLiteral("org.a11y.Bus"),
                                   QStringLiteral("GetAddress"),
                                   {}};
    BusGreeting greeting(bus.address(), {owner, absent, features});
    ASSERT_EQ(greeting.waitFor(timeoutMs), BusGreeting::State::Answered) << greeting.error().toStdString();
    ASSERT_EQ(greeting.answers().size(), 3);
    EXPECT_TRUE(greeting.answers().at(0).error.isEmpty());
    EXPECT_TRUE(greeting.answers().at(0).flag);
    EXPECT_TRUE(
        greeting.answers().at(1).error.startsWith(QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner: ")))
        << greeting.answers().at(1).error.toStdString();
    EXPECT_TRUE(greeting.answers().at(2).error.isEmpty()) << greeting.answers().at(2).error.toStdString();
}

// A bus started anew at the same place has a guid of its own: libdbus
// would refuse it for the old one, so it is connected without.
TEST(Greeting, ABusStartedAnewIsConnectedWithoutTheOldGuid)
{
    OwnBus bus(QStringLiteral("daemon"));
    ASSERT_TRUE(bus.ready());
    ASSERT_TRUE(bus.address().contains(QStringLiteral(",guid=")));
    ASSERT_TRUE(bus.restart());
    BusGreeting greeting(bus.address());
    ASSERT_EQ(greeting.waitFor(timeoutMs), BusGreeting::State::Answered) << greeting.error().toStdString();
    EXPECT_EQ(greeting.addressToConnect(), bus.address().section(QStringLiteral(",guid="), 0, 0));
}

}
