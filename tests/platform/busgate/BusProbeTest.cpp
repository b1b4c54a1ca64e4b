// The probe before the window against a real dbus-daemon and the sockets
// bad_bus plays: each ends by its deadline, and says why.
#include "NameSitter.h"

#include <OwnBus.h>

#include <busgate/BusGate.h>
#include <buses/BusProbe.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <optional>
#include <systemd/sd-bus.h>

namespace {

constexpr int limitMs = BusGate::answerTimeoutMs;
// Time for a loaded machine to come round, past the deadline: less than
// the deadline itself, so that a wait of two deadlines is seen.
constexpr int turnMs = limitMs / 2;

// Answered by the daemon itself, so it needs no other service on the bus.
const BusProbe::Call getId{{QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")},
                           {}};
const char* const sitterName = "test.Sitter";
// sd-bus answers this call by itself on any path, but only while its connection is processed,
// which NameSitter does not do after taking the name.
const BusProbe::Call pingSitter{{QLatin1String(sitterName), QStringLiteral("/"),
                                 QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")},
                                {}};

// One behaviour of the bus and what a probe of it must report. Each row runs as a test of its own.
struct Case {
    const char* name;
    const char* ways;
    // A stopped service on the bus, asked after the bus's id.
    bool askSitter;
    BusProbe::Outcome outcome;
    // Tells a bus that is silent from the start from one that stops after Hello: "no-hello" and
    // "answer" give the same outcome and the same words, and differ only here.
    bool helloAnswered;
    // Compared as a whole, and empty where the probe is answered.
    const char* failure;
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

// Spells out limitMs, so this text has to change along with BusGate::answerTimeoutMs.
const char* const silent = "no answer from the bus within 1000 ms";
const char* const closed = "the bus closed the connection";

// clang-format off
const Case cases[] = {
    {"RealBus", "daemon", false, BusProbe::Outcome::Answered, true, ""},
    {"RelayedRealBus", "relay", false, BusProbe::Outcome::Answered, true, ""},
    {"RealBusWithAStoppedService", "daemon", true, BusProbe::Outcome::Silent, true, silent},
    {"HangsUpAtOnce", "close", false, BusProbe::Outcome::Closed, false, closed},
    {"HangsUpAtBegin", "hangup", false, BusProbe::Outcome::Closed, false, closed},
    {"Silent", "silent", false, BusProbe::Outcome::Silent, false, silent},
    {"NoAnswerToHello", "no-hello", false, BusProbe::Outcome::Silent, false, silent},
    {"AnswersHelloThenNothing", "answer", false, BusProbe::Outcome::Silent, true, silent},
    {"RealBusPassesHelloThenNothing", "relay-hello", false, BusProbe::Outcome::Silent, true, silent},
};
// clang-format on

class EachBus : public testing::TestWithParam<Case> {};

TEST_P(EachBus, EndsByItsDeadlineInWords)
{
    const Case& row = GetParam();
    OwnBus bus(QString::fromLatin1(row.ways));
    ASSERT_TRUE(bus.ready());
    // Declared after the bus, so the sitter's connection is closed while the bus object still
    // exists.
    std::optional<NameSitter> sitter;
    if (row.askSitter) {
        ASSERT_TRUE(sitter.emplace(bus.address(), sitterName).owns());
    }
    // GetId goes first, so that answers()[0] below is the bus's id. With the sitter asked too, one
    // call out of two stays open, which makes the whole probe Silent.
    QList<BusProbe::Call> calls{getId};
    if (row.askSitter)
        calls << pingSitter;
    QElapsedTimer clock;
    clock.start();
    const BusProbe probe(bus.address(), calls, limitMs);
    const qint64 tookMs = clock.elapsed();

    EXPECT_EQ(probe.outcome(), row.outcome) << probe.failure().toStdString();
    EXPECT_EQ(probe.helloAnswered(), row.helloAnswered);
    EXPECT_EQ(probe.failure().toStdString(), row.failure);
    if (row.outcome == BusProbe::Outcome::Answered) {
        ASSERT_EQ(probe.answers().size(), calls.size());
        EXPECT_EQ(probe.answers()[0].string().value_or(QString()).size(), 32) << "the bus's id";
    } else {
        // Answers are all or nothing: in the sitter's row the daemon can answer GetId, yet no
        // partial list is handed out.
        EXPECT_TRUE(probe.answers().isEmpty());
    }
    if (row.outcome == BusProbe::Outcome::Silent) {
        EXPECT_GE(tookMs, limitMs) << "waited to its deadline";
    }
    // With a limit of 1000 ms, a silent bus must take from 1000 to 1499 ms. A probe that gave each
    // of two calls its own deadline would take about 2000 ms and fail here.
    EXPECT_LT(tookMs, limitMs + turnMs) << "and no longer";
}

INSTANTIATE_TEST_SUITE_P(Probes, EachBus, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

TEST(BusProbe, NoSocketIsUnreachableAtOnce)
{
    QElapsedTimer clock;
    clock.start();
    const BusProbe probe(QStringLiteral("unix:path=/nonexistent/voltrun-tests"), {getId}, limitMs);
    EXPECT_EQ(probe.outcome(), BusProbe::Outcome::Unreachable);
    EXPECT_EQ(probe.failure(), QStringLiteral("No such file or directory"));
    // Half the limit, so a probe that waited for its deadline although nothing listens would fail.
    EXPECT_LT(clock.elapsed(), turnMs);
}

// Nobody owns the sitter's name here, so the daemon replies with an error at once. The probe
// counts that as Answered, with an empty failure(), and the error is found in the reply.
TEST(BusProbe, AnErrorFromTheBusIsAnAnswer)
{
    OwnBus bus(QStringLiteral("daemon"));
    ASSERT_TRUE(bus.ready());
    const BusProbe probe(bus.address(), {pingSitter}, limitMs);
    ASSERT_EQ(probe.outcome(), BusProbe::Outcome::Answered) << probe.failure().toStdString();
    ASSERT_EQ(probe.answers().size(), 1);
    EXPECT_TRUE(probe.answers()[0].serviceUnknown()) << probe.answers()[0].errorName().toStdString();
}

}
