#pragma once

#include "TNotifyEvent.h"

#include <QObject>

#include <QTimer>

// A timer component. It runs while Enabled is true, Interval is nonzero
// and OnTimer is bound; its ticks reach OnTimer through the dispatch.
// Setting a property to the value it holds does nothing: a running timer
// keeps its rhythm.
class TTimer : public QObject {
    Q_OBJECT

public:
    // How closely the period is kept. AfterEachSecond delivers its ticks
    // just after a wall-clock second turns, one each Interval rounded up to
    // whole seconds, for a handler whose output changes only then; it spares
    // the battery a wakeup every few ms. Such timers due at the same turn
    // share one wakeup, and tick in the order they were made.
    enum class Rhythm { Interval, AfterEachSecond };

    explicit TTimer(QObject* owner = nullptr);
    ~TTimer() override;

    bool enabled() const { return m_enabled; }
    // Raises EOutOfResources "Not enough timers available" when no timer
    // can be had; the timer then stays disabled.
    void setEnabled(bool on);

    // The longest Interval; setInterval clamps to it, the loader refuses more.
    static constexpr int maxInterval = 65535;
    int interval() const { return m_interval; }
    void setInterval(int milliseconds); // 0 to maxInterval

    // Handlers cannot be compared: binding one to a running timer restarts
    // it; clearing an unbound one does nothing.
    void setOnTimer(TNotifyEvent handler);
    const TNotifyEvent& onTimer() const { return m_onTimer; }

    Rhythm rhythm() const { return m_rhythm; }
    void setRhythm(Rhythm rhythm);

    bool running() const { return m_active; }

private:
    void update();
    void restart();
    void start();
    void stop();
    void tick();
    void deliver();
    void arm(qint64 second);
    int periodSeconds() const;

    QTimer m_timer;
    TNotifyEvent m_onTimer;
    int m_interval = 1000;
    bool m_enabled = true;
    bool m_active = false;
    // Counts starts, so that a tick posted before a stop is not delivered.
    quint64 m_starts = 0;
    Rhythm m_rhythm = Rhythm::Interval;
    // For AfterEachSecond: the wall-clock second at whose turn it is due,
    // and the order of making that orders the ticks of one turn.
    qint64 m_dueSecond = 0;
    quint64 m_made = 0;
};
