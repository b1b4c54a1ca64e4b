// The sleep lock a run holds, seen from the private buses the test runs on
// (with_buses.sh): the real program on a real X server, with the desktop
// portal and logind played by stand-ins that record each call.
#include "ProgramProcess.h"
#include "SleepLockChecks.h"

#include <HungBus.h>
#include <StandIn.h>
#include <StandInRecords.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

namespace {

// Ferma ends the run by its button and closes the window afterwards; Close closes the window with
// the run still on.
enum class End { Ferma, Close };

// One row: which services are there to ask, how the run is driven, and the exact records and
// warnings it must leave.
struct Case {
    const char* name;
    bool portal;
    bool login1;
    bool hungSystemBus;
    // Counts the first press too: 2 means one more click while the run is already on.
    int avviaPresses;
    End end;
    // "{window}" stands for the window's X id.
    QStringList portalRecords;
    QStringList login1Records;
    // An exact count over the whole process, so two presses with nobody to ask must still give 1,
    // not 2.
    int warnings;
};

const QString releasedHangup = StandInRecords::released(QStringLiteral("hangup"));
const QString releasedClose = StandInRecords::released(QStringLiteral("close"));
const QString portalInhibit = StandInRecords::voltrunPortalInhibit(QStringLiteral("x11:{window}"));
const QString login1Inhibit = StandInRecords::voltrunLogin1Inhibit();

// With both services there the login1 list is empty: a lock granted by the portal must leave
// logind unasked.
const Case cases[] = {
    {"PortalFirstClosedOnFerma", true, true, false, 1, End::Ferma, {portalInhibit, releasedClose}, {}, 0},
    {"OnlyLogindDescriptorClosedOnFerma", false, true, false, 1, End::Ferma, {}, {login1Inhibit, releasedHangup}, 0},
    {"NeitherOneLinePerRun", false, false, false, 2, End::Close, {}, {}, 1},
    {"AvviaTwiceOneLock", true, false, false, 2, End::Ferma, {portalInhibit, releasedClose}, {}, 0},
    {"WindowClosedMidRunReleases", false, true, false, 1, End::Close, {}, {login1Inhibit, releasedHangup}, 0},
    {"SystemBusNeverAnswers", false, false, true, 1, End::Close, {}, {}, 1},
};

// Lets GoogleTest name the row in a failure instead of dumping its bytes.
void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

class KeepAwake : public testing::TestWithParam<Case> {};

TEST_P(KeepAwake, OneLockFromAvviaToFerma)
{
    const Case& row = GetParam();
    std::optional<StandIn> portal;
    std::optional<StandIn> login1;
    if (row.portal) {
        ASSERT_TRUE(portal.emplace(QStringLiteral("portal")).ready());
    }
    if (row.login1) {
        ASSERT_TRUE(login1.emplace(QStringLiteral("login1")).ready());
    }
    StandIn* holder = portal ? &*portal : login1 ? &*login1 : nullptr;
    std::optional<HungBus> hung;
    if (row.hungSystemBus) {
        ASSERT_TRUE(hung.emplace().listening());
    }

    QTemporaryDir home;
    ProgramProcess program = ProgramProcess::onBuses(home.path(), hung ? hung->address() : QString());
    const XWindow window = program.window();
    ASSERT_TRUE(window.valid());

    // Taken before the click, as the blank state that the stamp must differ from.
    const QImage noStamp = window.grab().copy(startStampBox());
    window.click(avviaButton().x(), avviaButton().y());
    EXPECT_TRUE(changes(window, startStampBox(), noStamp, 1000)) << "the start stamp shows at once";
    EXPECT_TRUE(changes(window, clockBox(), window.grab().copy(clockBox()), 2500)) << "the clock runs";
    for (int press = 1; press < row.avviaPresses; ++press)
        window.click(avviaButton().x(), avviaButton().y());

    if (holder) {
        // A second lock would be asked before the first is given back: the records at the end show it.
        ASSERT_TRUE(holder->waitForRecords(1)) << program.standardError().toStdString();
    } else {
        // With no holder the warning is the one sign that the attempt has ended; closing earlier
        // could end the program before it is written.
        EXPECT_TRUE(QTest::qWaitFor([&] { return warnings(program) > 0; }, 10000));
    }

    if (row.end == End::Ferma) {
        window.click(fermaButton().x(), fermaButton().y());
        if (holder) {
            EXPECT_TRUE(holder->waitForRecords(2)) << "released on Ferma, with the window still open";
        }
    }
    // After Ferma the release has been seen already; in a Close row this request is what must
    // bring it about.
    window.requestClose();
    EXPECT_EQ(program.waitForExit(5000), 0);
    // The release may be recorded a little after the exit. The result is not checked, since the
    // comparison below shows what is lacking.
    if (holder)
        holder->waitForRecords(2);

    const QString id = QString::number(window.id(), 16);
    // Takes the list by value, so the window's hexadecimal id is put into a copy and the shared
    // row keeps its placeholder.
    const auto expected = [&](QStringList records) { return records.replaceInStrings(QStringLiteral("{window}"), id); };
    EXPECT_EQ(portal ? portal->records() : QStringList(), expected(row.portalRecords));
    EXPECT_EQ(login1 ? login1->records() : QStringList(), expected(row.login1Records));
    EXPECT_EQ(warnings(program), row.warnings) << program.standardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, KeepAwake, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

}
