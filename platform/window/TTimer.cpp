#include "TTimer.h"

#include "Dispatch.h"
#include "TimerSupply.h"

#include <platform/Exception.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int preciseBelowMs = 1000;
// Lands the tick safely after the second has turned.
constexpr int pastSecondMs = 2;

// The running AfterEachSecond timers, oldest first.
std::vector<TTimer*>& onTheSecond()
{
    static std::vector<TTimer*> timers;
    return timers;
}

}

TTimer::TTimer(QObject* owner)
    : QObject(owner)
{
    static quint64 made = 0;
    m_made = ++made;
    connect(&m_timer, &QTimer::timeout, this, &TTimer::tick);
}

TTimer::~TTimer() { stop(); }

void TTimer::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    update();
}

void TTimer::setInterval(int milliseconds)
{
    milliseconds = std::clamp(milliseconds, 0, maxInterval);
    if (milliseconds == m_interval)
        return;
    m_interval = milliseconds;
    restart();
}

void TTimer::setOnTimer(TNotifyEvent handler)
{
    if (!handler && !m_onTimer)
        return;
    m_onTimer = std::move(handler);
    restart();
}

void TTimer::setRhythm(Rhythm rhythm)
{
    if (rhythm == m_rhythm)
        return;
    m_rhythm = rhythm;
    restart();
}

void TTimer::update()
{
    if (m_enabled && m_interval > 0 && m_onTimer)
        start();
    else
        stop();
}

void TTimer::restart()
{
    stop();
    update();
}

void TTimer::start()
{
    if (m_active)
        return;
    if (TimerSupply::take()) {
        if (m_rhythm == Rhythm::AfterEachSecond) {
            m_timer.setTimerType(Qt::PreciseTimer);
            m_timer.setSingleShot(true);
            arm(TimerSupply::wallClockMs() / 1000);
        } else {
            m_timer.setTimerType(m_interval < preciseBelowMs ? Qt::PreciseTimer : Qt::CoarseTimer);
            m_timer.setSingleShot(false);
            m_timer.start(m_interval);
        }
        // isActive() also holds for a start that got no timer id.
        m_active = m_timer.timerId() > 0;
        if (m_active) {
            ++m_starts;
            if (m_rhythm == Rhythm::AfterEachSecond) {
                auto& timers = onTheSecond();
                const auto later = std::find_if(timers.begin(), timers.end(),
                                                [this](const TTimer* timer) { return timer->m_made > m_made; });
                timers.insert(later, this);
            }
            return;
        }
        m_timer.stop();
        TimerSupply::release();
    }
    // A start that failed does not count as enabled, so the next one retries.
    m_enabled = false;
    throw EOutOfResources("Not enough timers available");
}

void TTimer::stop()
{
    if (!m_active)
        return;
    m_timer.stop();
    m_active = false;
    auto& timers = onTheSecond();
    timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
    TimerSupply::release();
}

void TTimer::tick()
{
    if (!m_active)
        return;
    if (m_rhythm != Rhythm::AfterEachSecond) {
        deliver();
        return;
    }
    // Every timer due at this turn ticks now, each armed for its next turn
    // before its handler runs, so that a handler that stops the timer or
    // waits in a message box leaves the rhythm as it should be. A tick that
    // the clock's jump took off the second is delivered all the same.
    const qint64 second = TimerSupply::wallClockMs() / 1000;
    const std::vector<TTimer*> timers = onTheSecond();
    for (TTimer* timer : timers) {
        if (timer != this && timer->m_dueSecond > second)
            continue;
        timer->arm(second);
        timer->deliver();
    }
}

void TTimer::deliver()
{
    // Qt holds back a timer's next event while the handler of its last one
    // runs; delivered from the timer's own event, a handler waiting in an
    // error box would stop its timer, and an unattended run would record
    // nothing more until someone closed the box.
    const quint64 startsAtTick = m_starts;
    QMetaObject::invokeMethod(
        this,
        [this, startsAtTick] {
            if (m_active && startsAtTick == m_starts)
                Dispatch::deliver(m_onTimer, this);
        },
        Qt::QueuedConnection);
}

int TTimer::periodSeconds() const { return std::max(1, (m_interval + 999) / 1000); }

// Taken from the wall clock each time, so a clock jump or a resume from
// suspend puts the ticks back on the second within one second.
void TTimer::arm(qint64 second)
{
    m_dueSecond = second + periodSeconds();
    m_timer.start(int(std::max<qint64>(0, m_dueSecond * 1000 - TimerSupply::wallClockMs())) + pastSecondMs);
}
