#include "TTimer.h"

#include "Dispatch.h"
#include "TimerSupply.h"

#include <Exception.h>

#include <algorithm>

namespace {

constexpr int maxInterval = 65535;
constexpr int preciseBelowMs = 1000;
// Lands the tick safely after the second has turned.
constexpr int pastSecondMs = 2;

int msToNextSecond() { return int(1000 - TimerSupply::wallClockMs() % 1000); }

}

TTimer::TTimer(QObject* owner)
    : QObject(owner)
{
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
            arm();
        } else {
            m_timer.setTimerType(m_interval < preciseBelowMs ? Qt::PreciseTimer : Qt::CoarseTimer);
            m_timer.setSingleShot(false);
            m_timer.start(m_interval);
        }
        // isActive() also holds for a start that got no timer id.
        m_active = m_timer.timerId() > 0;
        if (m_active) {
            ++m_starts;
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
    TimerSupply::release();
}

void TTimer::tick()
{
    if (!m_active)
        return;
    // Armed before the handler runs, so that a handler that stops the timer
    // or waits in a message box leaves the rhythm as it should be.
    if (m_rhythm == Rhythm::AfterEachSecond)
        arm();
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

// Taken from the wall clock each time, so a clock jump or a resume from
// suspend puts the ticks back on the second within one second.
void TTimer::arm() { m_timer.start(msToNextSecond() + pastSecondMs); }
