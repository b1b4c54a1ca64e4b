// The checks before the window, run as the program runs them, in a
// process of their own, against real dbus-daemons and the sockets bad_bus
// plays: what they leave for Qt's bridge, what for the program's own
// client, and the one line each where a bus is left out.
#include "../buses/BusPeer.h"
#include "NameSitter.h"

#include <OwnBus.h>

#include <busgate/BusGate.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>

namespace {

constexpr int limitMs = BusGate::answerTimeoutMs;
// A process's start and end on a loaded machine, and a deadline's turn.
constexpr int turnMs = limitMs / 2;
const char* const registry = "org.a11y.atspi.Registry";
const QString nowhere = QStringLiteral("unix:path=/nonexistent/voltrun-tests");

// What stands at the accessibility bus's place.
enum class Registry { NoBus, NoOwner, Answers, Stopped };

struct Case {
    const char* name;
    // bad_bus's ways or "daemon" for each bus; "missing" for a socket that
    // is not there; nullptr for none named.
    const char* session;
    const char* accessibility;
    Registry registry;
    // What is left for Qt: the session bus hidden, the accessibility bus
    // named.
    bool sessionHidden;
    bool accessibilityKept;
    // The lines on stderr, each held once where not empty.
    const char* sessionLine;
    const char* accessibilityLine;
    // How many probes wait to their deadline.
    int deadlines;
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

const char* const silent = "no answer from the bus within 1000 ms";
const char* const registrySilent = "no answer from its registry within 1000 ms";
const char* const closed = "the bus closed the connection";

// clang-format off
const Case cases[] = {
    {"SessionBusSilent", "silent", nullptr, Registry::NoBus, true, false, silent, "", 1},
    {"SessionBusAnswersHelloOnly", "answer", nullptr, Registry::NoBus, true, false, silent, "", 1},
    {"SessionBusHangsUp", "hangup", nullptr, Registry::NoBus, true, false, closed, "", 0},
    {"SessionBusAnswersNoAccessibility", "daemon", nullptr, Registry::NoBus, true, false, "", "", 0},
    {"SessionBusMissing", "missing", nullptr, Registry::NoBus, true, false, "", "", 0},
    {"AccessibilityBusSilent", "daemon", "silent", Registry::NoBus, true, false, "", silent, 1},
    {"AccessibilityBusHangsUp", "daemon", "close", Registry::NoBus, true, false, "", closed, 0},
    {"AccessibilityBusMissing", "daemon", "missing", Registry::NoBus, true, false, "", "", 0},
    {"RegistryStopped", "daemon", "daemon", Registry::Stopped, true, false, "", registrySilent, 1},
    {"RegistryAnswers", "daemon", "daemon", Registry::Answers, false, true, "", "", 0},
    {"RegistryNotThere", "daemon", "daemon", Registry::NoOwner, false, true, "", "", 0},
    {"SessionBusSilentRegistryAnswers", "silent", "daemon", Registry::Answers, true, true, silent, "", 1},
    {"SessionBusSilentRegistryStopped", "silent", "daemon", Registry::Stopped, true, false, silent, registrySilent,
     2},
};
// clang-format on

void start(std::optional<OwnBus>& bus, const char* ways)
{
    if (ways && QByteArray(ways) != "missing")
        bus.emplace(QString::fromLatin1(ways));
}

QString addressOf(const char* ways, const std::optional<OwnBus>& bus)
{
    return bus ? bus->address() : ways ? nowhere : QString();
}

QString valueOf(const QString& output, const QString& key)
{
    for (const QString& line : output.split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    return QStringLiteral("<absent>");
}

class EachGate : public testing::TestWithParam<Case> {};

TEST_P(EachGate, LeavesOutWhatKeepsSilent)
{
    const Case& row = GetParam();
    std::optional<OwnBus> session;
    std::optional<OwnBus> accessibility;
    start(session, row.session);
    start(accessibility, row.accessibility);
    ASSERT_TRUE(!session || session->ready());
    ASSERT_TRUE(!accessibility || accessibility->ready());
    std::optional<NameSitter> stopped;
    std::optional<BusPeer> answering;
    if (row.registry == Registry::Stopped) {
        ASSERT_TRUE(stopped.emplace(accessibility->address(), registry).owns());
    } else if (row.registry == Registry::Answers) {
        ASSERT_TRUE(answering.emplace(accessibility->address(), 0).started());
        answering->takeName(QLatin1String(registry));
    }
    const QString sessionAddress = addressOf(row.session, session);
    const QString accessibilityAddress = addressOf(row.accessibility, accessibility);

    QTemporaryDir runtime;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress);
    if (!accessibilityAddress.isEmpty())
        environment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), accessibilityAddress);
    QProcess probe;
    probe.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    probe.start(QStringLiteral(BUSGATE_PROBE), {});
    const int boundMs = row.deadlines * limitMs + turnMs;
    ASSERT_TRUE(probe.waitForFinished(boundMs + limitMs));
    EXPECT_LT(clock.elapsed(), boundMs) << "each probe ends by its deadline";

    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    const QString errors = QString::fromUtf8(probe.readAllStandardError());
    EXPECT_EQ(valueOf(output, QStringLiteral("qt")), row.sessionHidden ? QStringLiteral("disabled:") : sessionAddress);
    EXPECT_EQ(valueOf(output, QStringLiteral("client")), sessionAddress) << "the program's own client still finds it";
    EXPECT_EQ(valueOf(output, QStringLiteral("atspi")), row.accessibilityKept ? accessibilityAddress : QString());

    const QStringList lines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString sessionLine = QStringLiteral("voltrun: the session bus is left out of the start-up checks (%1): %2; "
                                               "the sleep lock takes it up when it answers")
                                    .arg(sessionAddress, QLatin1String(row.sessionLine));
    const QString accessibilityLine = QStringLiteral("voltrun: the accessibility bus is left out (%1): %2")
                                          .arg(accessibilityAddress, QLatin1String(row.accessibilityLine));
    QStringList expected;
    if (*row.sessionLine)
        expected << sessionLine;
    if (*row.accessibilityLine)
        expected << accessibilityLine;
    EXPECT_EQ(lines, expected) << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Gates, EachGate, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

}
