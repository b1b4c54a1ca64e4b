/*
 * Checks when a TTimer runs, what restarts it, where its errors go and how its ticks line up with
 * the turn of the second. Most tests bind the fixture's counting handler, run the event loop for a
 * real stretch of time and then compare the count or the tick times. TestTimerSupply limits how
 * many timers can be had and replaces the wall clock; the fixture resets both after each test. As
 * the time is real, the limits leave a margin for late delivery.
 */
#include <platform/Exception.h>
#include <window/Dispatch.h>
#include <window/TTimer.h>

#include <TestTimerSupply.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <memory>
#include <thread>

namespace {

class TTimerTest : public testing::Test {
protected:
    // These settings are not held by the fixture, so they would reach later tests. TearDown also
    // runs after a failed ASSERT has ended the test body early.
    void TearDown() override
    {
        TestTimerSupply::setTimersAvailable(-1);
        TestTimerSupply::setWallClock({});
        if (m_previousSink)
            Dispatch::setExceptionSink(std::move(m_previousSink));
    }

    // Filled with what setExceptionSink returns. It stays empty in tests that install no sink, and
    // TearDown then leaves the sink alone.
    Dispatch::ExceptionSink m_previousSink;

    // The handler holds a pointer to the fixture, so its timer must not outlive the test. Handlers
    // made by several calls share one count, and only the first tick's time is kept.
    TNotifyEvent countTicks()
    {
        return [this](QObject* sender) {
            EXPECT_NE(qobject_cast<TTimer*>(sender), nullptr);
            if (m_ticks++ == 0)
                m_firstTick = m_clock.elapsed();
        };
    }
    // A timer that is stopped until told otherwise.
    std::unique_ptr<TTimer> stoppedTimer(int interval)
    {
        // A new timer is enabled, so it has to be switched off before the handler is bound;
        // binding would otherwise start it.
        auto timer = std::make_unique<TTimer>();
        timer->setEnabled(false);
        timer->setInterval(interval);
        timer->setOnTimer(countTicks());
        return timer;
    }

    int m_ticks = 0;
    // Read against m_clock in the rhythm test alone, which starts that clock beforehand.
    qint64 m_firstTick = -1;
    QElapsedTimer m_clock;
};

TEST_F(TTimerTest, StartsEnabledWithOneSecondAndNoHandler)
{
    TTimer timer;
    EXPECT_TRUE(timer.enabled());
    EXPECT_EQ(timer.interval(), 1000);
    EXPECT_FALSE(timer.onTimer());
    // Enabled and running are separate: the timer is switched on but has nothing to call, so it
    // does not run.
    EXPECT_FALSE(timer.running());
}

// The first row meets all three conditions, and each of the others withholds one. The last field
// is the expected result.
struct RunCase {
    const char* name;
    bool enabled;
    int interval;
    bool bound;
    bool runs;
};

void PrintTo(const RunCase& row, std::ostream* out) { *out << row.name; }

class TTimerRuns : public TTimerTest, public testing::WithParamInterface<RunCase> {};

TEST_P(TTimerRuns, RunsOnlyWhenEnabledWithIntervalAndHandler)
{
    TTimer timer;
    timer.setEnabled(GetParam().enabled);
    timer.setInterval(GetParam().interval);
    if (GetParam().bound)
        timer.setOnTimer(countTicks());
    EXPECT_EQ(timer.running(), GetParam().runs);
    // Room for about five ticks at 50 ms. Interval 0 has to mean no ticks, unlike a plain Qt
    // timer, which would then fire on each turn of the event loop.
    QTest::qWait(250);
    EXPECT_EQ(m_ticks > 0, GetParam().runs) << m_ticks << " ticks";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TTimerRuns, testing::Values(
    RunCase{"all", true, 50, true, true},
    RunCase{"disabled", false, 50, true, false},
    RunCase{"zeroInterval", true, 0, true, false},
    RunCase{"unbound", true, 50, false, false}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(TTimerTest, EnablingDeliversNoTickItself)
{
    // There are two ways to start, enabling and binding a handler. No event loop runs between
    // either start and its check, so a tick counted there could only have come from inside the
    // call.
    auto timer = stoppedTimer(1);
    timer->setEnabled(true);
    EXPECT_EQ(m_ticks, 0);
    TTimer bound;
    bound.setInterval(1);
    bound.setOnTimer(countTicks());
    EXPECT_EQ(m_ticks, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_ticks > 0; }, 1000));
}

TEST_F(TTimerTest, StoppingDeliversNoFurtherTick)
{
    auto timer = stoppedTimer(10);
    timer->setEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_ticks > 0; }, 1000));
    timer->setEnabled(false);
    const int ticks = m_ticks;
    QTest::qWait(100);
    EXPECT_EQ(m_ticks, ticks);

    // The handler stops its own timer during the tick. About fifteen intervals of 10 ms fit into
    // the wait, but the count must stay at 1.
    int selfStopped = 0;
    TTimer once;
    once.setInterval(10);
    once.setOnTimer([&](QObject*) {
        ++selfStopped;
        once.setEnabled(false);
    });
    QTest::qWait(150);
    EXPECT_EQ(selfStopped, 1);
}

// The function acts on a running timer halfway through its interval; it is also handed a fresh
// handler, which just one row uses.
struct PokeCase {
    const char* name;
    std::function<void(TTimer&, TNotifyEvent)> poke;
    bool restarts;
};

void PrintTo(const PokeCase& row, std::ostream* out) { *out << row.name; }

class TTimerRhythm : public TTimerTest, public testing::WithParamInterface<PokeCase> {};

// The interval is 400 ms and the change comes at about 200. An undisturbed timer ticks some 200 ms
// later, below the limit of 350; a restarted one needs a full 400 again, and 398 allows for
// rounding.
TEST_P(TTimerRhythm, OnlyARealChangeRestartsTheTimer)
{
    auto timer = stoppedTimer(400);
    timer->setEnabled(true);
    m_clock.start();
    QTest::qWait(200);
    // Read before the change, so the measured delay can't come out shorter than the one since the
    // restart.
    const qint64 pokedAt = m_clock.elapsed();
    GetParam().poke(*timer, countTicks());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_ticks > 0; }, 3000));
    EXPECT_TRUE(timer->enabled());
    const qint64 sincePoke = m_firstTick - pokedAt;
    if (GetParam().restarts)
        EXPECT_GE(sincePoke, 398);
    else
        EXPECT_LT(sincePoke, 350);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TTimerRhythm, testing::Values(
    PokeCase{"sameEnabled", [](TTimer& timer, TNotifyEvent) { timer.setEnabled(true); }, false},
    PokeCase{"sameInterval", [](TTimer& timer, TNotifyEvent) { timer.setInterval(400); }, false},
    PokeCase{"sameRhythm", [](TTimer& timer, TNotifyEvent) { timer.setRhythm(TTimer::Rhythm::Interval); }, false},
    PokeCase{"newInterval", [](TTimer& timer, TNotifyEvent) { timer.setInterval(401); }, true},
    PokeCase{"newHandler", [](TTimer& timer, TNotifyEvent h) { timer.setOnTimer(std::move(h)); }, true},
    PokeCase{"offAndOn", [](TTimer& timer, TNotifyEvent) { timer.setEnabled(false); timer.setEnabled(true); }, true}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(TTimerTest, AnExceptionFromTheHandlerGoesToTheSinkAndTheTimerGoesOn)
{
    int caught = 0;
    // The new sink refers to a local variable, so it is good for this test only; the old one is
    // kept for TearDown.
    m_previousSink = Dispatch::setExceptionSink([&](const std::exception& error) {
        EXPECT_STREQ(error.what(), "File not found");
        ++caught;
    });
    TTimer timer;
    timer.setInterval(20);
    timer.setOnTimer([](QObject*) { throw EInOutError(2, "File not found"); });
    // One error would only show that it was caught. Three show that the timer goes on ticking
    // after a throw.
    EXPECT_TRUE(QTest::qWaitFor([&] { return caught >= 3; }, 2000));
    EXPECT_TRUE(timer.enabled());
    EXPECT_TRUE(timer.running());
}

// Takes the owning pointer by reference because one row destroys the timer instead of stopping it.
struct FreeCase {
    const char* name;
    std::function<void(std::unique_ptr<TTimer>&)> free;
};

void PrintTo(const FreeCase& row, std::ostream* out) { *out << row.name; }

class TTimerNoneLeft : public TTimerTest, public testing::WithParamInterface<FreeCase> {};

// The only slot goes to the holder, so enabling the second timer must throw until the holder lets
// go in the way the table row says.
TEST_P(TTimerNoneLeft, FailsDisabledAndRetriesOnceASlotIsFree)
{
    TestTimerSupply::setTimersAvailable(1);
    auto holder = stoppedTimer(1000);
    holder->setEnabled(true);
    auto second = stoppedTimer(10);
    // The second attempt shows that a failed start leaves the timer disabled. Were it still marked
    // enabled, setting true again would be no change and nothing would be thrown.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            second->setEnabled(true);
            ADD_FAILURE() << "no timer should be left";
        } catch (const EOutOfResources& error) {
            EXPECT_STREQ(error.what(), "Not enough timers available");
        }
        EXPECT_FALSE(second->enabled()) << "attempt " << attempt;
        EXPECT_FALSE(second->running());
    }

    GetParam().free(holder);
    second->setEnabled(true);
    EXPECT_TRUE(second->running());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_ticks > 0; }, 1000));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TTimerNoneLeft, testing::Values(
    FreeCase{"disabled", [](std::unique_ptr<TTimer>& timer) { timer->setEnabled(false); }},
    FreeCase{"destroyed", [](std::unique_ptr<TTimer>& timer) { timer.reset(); }},
    FreeCase{"intervalZero", [](std::unique_ptr<TTimer>& timer) { timer->setInterval(0); }},
    FreeCase{"unbound", [](std::unique_ptr<TTimer>& timer) { timer->setOnTimer(nullptr); }}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(TTimerTest, BindingTheHandlerWithNoTimerLeftRaises)
{
    TestTimerSupply::setTimersAvailable(0);
    TTimer timer;
    timer.setInterval(100);
    // The timer is enabled by default and has an interval, so binding the handler is the step that
    // starts it and the one that throws.
    EXPECT_THROW(timer.setOnTimer(countTicks()), EOutOfResources);
    EXPECT_FALSE(timer.enabled());
}

TEST_F(TTimerTest, AStartWithoutAnEventLoopFailsAndGivesBackItsSlot)
{
    TestTimerSupply::setTimersAvailable(1);
    std::string message;
    // Starts as true so that the check below also fails if the thread never gets to store its
    // result.
    bool enabled = true;
    std::thread([&] {
        TTimer timer;
        // Without this, binding the handler would already start the timer and throw outside the
        // try block, and an exception leaving a thread's function ends the program.
        timer.setEnabled(false);
        timer.setOnTimer([](QObject*) {});
        try {
            timer.setEnabled(true);
        } catch (const EOutOfResources& error) {
            message = error.what();
        }
        enabled = timer.enabled();
    }).join();
    // The thread has been joined, so both variables can be read without a lock.
    EXPECT_EQ(message, "Not enough timers available");
    EXPECT_FALSE(enabled);

    // With one slot in all, this start succeeds only if the failed one no longer holds it.
    auto timer = stoppedTimer(10);
    EXPECT_NO_THROW(timer->setEnabled(true));
}

TEST_F(TTimerTest, AfterEachSecondTicksJustAfterTheSecondTurns)
{
    QList<qint64> ticks;
    TTimer timer;
    timer.setInterval(1000);
    timer.setOnTimer([&](QObject*) { ticks.append(QDateTime::currentMSecsSinceEpoch()); });
    // Changes the rhythm of a timer that is already running by interval. This must neither tick at
    // once nor alter the stored interval.
    timer.setRhythm(TTimer::Rhythm::AfterEachSecond);
    EXPECT_TRUE(ticks.isEmpty());
    EXPECT_EQ(timer.interval(), 1000);
    QTest::qWait(3300);

    ASSERT_GE(ticks.size(), 3);
    for (qsizetype i = 0; i < ticks.size(); ++i) {
        // A tick at 5003 leaves 3 and passes; one that came early, at 4999, leaves 999 and fails.
        EXPECT_LT(ticks[i] % 1000, 60) << "tick " << i;
        if (i > 0) {
            // Compares whole seconds: ticks at 5003 and 6010 give 6 - 5 = 1. A skipped second
            // would give 2, a doubled one 0.
            EXPECT_EQ(ticks[i] / 1000 - ticks[i - 1] / 1000, 1) << "tick " << i;
        }
    }
}

// The clock and the recording: a longer AfterEachSecond timer ticks on the
// same turns as the shorter, in the same wakeup, after the one made first.
TEST_F(TTimerTest, AfterEachSecondTimersDueAtOneTurnTickTogetherInTheirOrder)
{
    struct Tick {
        char timer;
        qint64 at;
    };
    QList<Tick> ticks;
    TTimer clock;
    TTimer recording;
    for (TTimer* timer : {&clock, &recording})
        timer->setEnabled(false);
    // Even an interval of 10 ms must tick only at the turn of the second in this rhythm, as the
    // check on each tick below demands.
    clock.setInterval(10);
    recording.setInterval(2000);
    clock.setOnTimer([&](QObject*) { ticks.append({'c', QDateTime::currentMSecsSinceEpoch()}); });
    recording.setOnTimer([&](QObject*) { ticks.append({'r', QDateTime::currentMSecsSinceEpoch()}); });
    // Started in the other order: the order of making still holds.
    for (TTimer* timer : {&recording, &clock}) {
        timer->setRhythm(TTimer::Rhythm::AfterEachSecond);
        timer->setEnabled(true);
    }
    QTest::qWait(4300);

    int recordings = 0;
    for (qsizetype i = 0; i < ticks.size(); ++i) {
        EXPECT_LT(ticks[i].at % 1000, 60) << "tick " << i;
        if (ticks[i].timer != 'r')
            continue;
        ++recordings;
        // Guards the look at the entry before: a recording tick can't come first, since the
        // clock's tick has to precede it.
        ASSERT_GT(i, 0);
        EXPECT_EQ(ticks[i - 1].timer, 'c') << "tick " << i;
        EXPECT_EQ(ticks[i].at / 1000, ticks[i - 1].at / 1000) << "tick " << i;
        EXPECT_LE(ticks[i].at - ticks[i - 1].at, 5) << "tick " << i;
    }
    // Two seconds apart, two recordings fit into 4300 ms, whether four or five turns of the second
    // fall within it.
    EXPECT_EQ(recordings, 2);
}

// Stopped and started again in the turn of the loop where its tick was
// queued, as when "Ferma" and "Avvia" come together: that tick was the
// stopped run's, and is dropped.
TEST_F(TTimerTest, ATickQueuedBeforeAStopIsNotDeliveredAfterTheRestart)
{
    TTimer clock;
    TTimer recording;
    int clockTicks = 0;
    int recordings = 0;
    for (TTimer* timer : {&clock, &recording}) {
        timer->setEnabled(false);
        timer->setRhythm(TTimer::Rhythm::AfterEachSecond);
    }
    recording.setOnTimer([&](QObject*) { ++recordings; });
    // The clock was made first, so its tick comes first at each turn, while the recording's is
    // still waiting. Restarting the recording here must discard that waiting tick, and so none is
    // ever counted.
    clock.setOnTimer([&](QObject*) {
        ++clockTicks;
        recording.setEnabled(false);
        recording.setEnabled(true);
    });
    clock.setEnabled(true);
    recording.setEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clockTicks >= 2; }, 3500));
    // Gives a tick that is still queued after the clock's last one time to arrive and be noticed.
    QTest::qWait(20);
    EXPECT_EQ(recordings, 0);
}

// A resume from suspend, or a clock set forward, moves the wall clock by
// hours at once: the ticks must find the second again within one second.
TEST_F(TTimerTest, AfterEachSecondFindsTheSecondAgainAfterTheClockJumps)
{
    qint64 offset = 0;
    // The timer sees the real time plus an offset that the test can change at will while the timer
    // runs.
    TestTimerSupply::setWallClock([&offset] { return QDateTime::currentMSecsSinceEpoch() + offset; });
    QList<qint64> ticksAfterJump;
    QElapsedTimer sinceJump;
    qint64 firstAfterJump = -1;
    TTimer timer;
    timer.setInterval(10);
    timer.setRhythm(TTimer::Rhythm::AfterEachSecond);
    timer.setOnTimer([&](QObject*) {
        // Ticks before the jump are ignored; sinceJump becomes valid only when it is started.
        if (!sinceJump.isValid())
            return;
        ticksAfterJump.append(QDateTime::currentMSecsSinceEpoch() + offset);
        if (firstAfterJump < 0)
            firstAfterJump = sinceJump.elapsed();
    });
    // Long enough for one turn of the second, so the timer is already armed by the old clock when
    // the jump comes.
    QTest::qWait(1100);
    // Three hours alone would leave the turns of the second where they were. The extra 437 ms move
    // them, so a tick armed by the old clock lands about 437 ms into a second.
    offset = 3 * 3600 * 1000 + 437;
    sinceJump.start();
    QTest::qWait(3300);
    // The replacement clock refers to a local variable, so it is removed while that variable still
    // exists.
    TestTimerSupply::setWallClock({});

    ASSERT_GE(firstAfterJump, 0);
    EXPECT_LE(firstAfterJump, 1000 + 60);
    // The tick armed before the jump comes off the second; it re-arms the next.
    ASSERT_GE(ticksAfterJump.size(), 3);
    for (qsizetype i = 1; i < ticksAfterJump.size(); ++i)
        EXPECT_LT(ticksAfterJump[i] % 1000, 60) << "tick " << i << " of " << ticksAfterJump.size();
}

}
