// The sleep lock's races, in-process on the private buses the test runs on
// (with_buses.sh): an answer that arrives after the run has ended, a portal
// that never answers, and a child started while the lock is held.
#include <services/SleepInhibitor.h>

#include <StandIn.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <optional>

namespace {

// Whether a process has the given pipe open ("pipe:[inode]").
bool holdsPipe(qint64 pid, const QString& pipe)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        if (QFile::symLinkTarget(fds.filePath(fd)).endsWith(pipe))
            return true;
    }
    return false;
}

enum class Release { OnceAsked, OnceHeld };

struct Case {
    const char* name;
    // How each stand-in answers (see inhibit_standin); none when null.
    const char* portalAnswer;
    const char* login1Answer;
    Release release;
    QStringList portalRecords;
    QStringList login1Records;
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

const QString portalInhibit =
    QStringLiteral("inhibit window= flags=4 reason=Prova di durata della batteria in corso");
const QString login1Inhibit =
    QStringLiteral("inhibit what=sleep who=Voltrun mode=block why=Prova di durata della batteria in corso");

const Case cases[] = {
    {"PortalAnswersAfterTheRunEnded", "500", nullptr, Release::OnceAsked, {portalInhibit, "released close"}, {}},
    {"LogindAnswersAfterTheRunEnded", nullptr, "500", Release::OnceAsked, {}, {login1Inhibit, "released hangup"}},
    {"PortalNeverAnswersLogindHolds", "never", "", Release::OnceHeld, {portalInhibit},
     {login1Inhibit, "released hangup"}},
};

class SleepInhibitorRace : public testing::TestWithParam<Case> {};

TEST_P(SleepInhibitorRace, WhatArrivesIsReleased)
{
    const Case& row = GetParam();
    std::optional<StandIn> portal;
    std::optional<StandIn> login1;
    if (row.portalAnswer) {
        ASSERT_TRUE(portal.emplace(QStringLiteral("portal"), QString::fromLatin1(row.portalAnswer)).ready());
    }
    if (row.login1Answer) {
        ASSERT_TRUE(login1.emplace(QStringLiteral("login1"), QString::fromLatin1(row.login1Answer)).ready());
    }
    StandIn& asked = login1 ? *login1 : *portal;

    QWidget window;
    auto* inhibitor =
        new SleepInhibitor(&window, QStringLiteral("Voltrun"), QStringLiteral("Prova di durata della batteria in corso"));
    QProcess child;
    inhibitor->hold();
    if (row.release == Release::OnceAsked) {
        ASSERT_TRUE(asked.waitForRecords(1));
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] {
            login1->records();
            return !login1->pipe().isEmpty() && holdsPipe(QCoreApplication::applicationPid(), login1->pipe());
        }, 2 * SleepInhibitor::answerTimeoutMs));
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        ASSERT_TRUE(child.waitForStarted());
        EXPECT_FALSE(holdsPipe(child.processId(), login1->pipe())) << "a child started during the run has no copy";
    }
    inhibitor->release();

    if (portal) {
        portal->waitForRecords(int(row.portalRecords.size()));
        EXPECT_EQ(portal->records(), row.portalRecords);
    }
    if (login1) {
        login1->waitForRecords(int(row.login1Records.size()));
        EXPECT_EQ(login1->records(), row.login1Records);
    }
    child.kill();
    child.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(Cases, SleepInhibitorRace, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}
