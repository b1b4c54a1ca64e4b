/*
 * Tests that EventLoopPause::run() keeps events going for its time and returns false early when
 * the application leaves. pauseInTheLoop() starts the application's loop, takes the pause from a
 * handler inside it and reports the outcome after the loop has ended.
 */
#include <window/EventLoopPause.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;

// A pause taken inside the application's event loop, as a handler takes
// it: whether it ran its time, how long it took, and whether a timer due
// meanwhile ticked.
struct Pause {
    bool elapsed = false;
    qint64 tookMs = 0;
    bool timerTicked = false;
};

Pause pauseInTheLoop(std::chrono::milliseconds duration, const std::function<void()>& before)
{
    Pause pause;
    QTimer::singleShot(0, [&] {
        // Runs in the same handler just before the pause, so it can plan an exit for later or make
        // the application leave already.
        before();
        QTimer::singleShot(5ms, [&] { pause.timerTicked = true; });
        QElapsedTimer clock;
        clock.start();
        pause.elapsed = EventLoopPause::run(duration);
        pause.tookMs = clock.elapsed();
        // Ends the outer exec() when the pause ran its full time and nothing else asked to leave.
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    return pause;
}

TEST(EventLoopPause, RunsTheLoopForItsTime)
{
    const Pause pause = pauseInTheLoop(50ms, [] {});
    EXPECT_TRUE(pause.elapsed);
    EXPECT_GE(pause.tookMs, 50);
    EXPECT_TRUE(pause.timerTicked);
}

TEST(EventLoopPause, EndsAtOnceWhenTheApplicationLeavesDuringIt)
{
    // The exit falls 20 ms into a 5 s pause; the 2 s bound leaves room for a slow machine yet
    // rules out a full pause.
    const Pause pause = pauseInTheLoop(5s, [] { QTimer::singleShot(20ms, [] { QCoreApplication::exit(0); }); });
    EXPECT_FALSE(pause.elapsed);
    EXPECT_LT(pause.tookMs, 2000);
}

TEST(EventLoopPause, EndsAtOnceWhenTheApplicationIsAlreadyLeaving)
{
    const Pause pause = pauseInTheLoop(5s, [] { QCoreApplication::exit(0); });
    EXPECT_FALSE(pause.elapsed);
    EXPECT_LT(pause.tookMs, 2000);
    EXPECT_FALSE(pause.timerTicked);
}

}
