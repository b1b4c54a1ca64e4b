#pragma once

#include <buses/BusClient.h>

#include <QElapsedTimer>
#include <QObject>
#include <QString>

// Hears logind say that the system is about to sleep, while a run goes on,
// and holds a delay lock on sleep so that the system waits for the run to
// record that moment: a sleep that ignores every block lock (a lid close,
// the critical-battery action, "systemctl suspend -i") still waits for it.
// Never holds up the window; where logind is not on the bus, nothing is
// asked until it comes.
class SleepWatch : public QObject {
    Q_OBJECT

public:
    // name: who holds the lock, as the system lists it; reason: why.
    SleepWatch(QObject* parent, const QString& name, const QString& reason);
    ~SleepWatch() override;

    // logind's answer to the lock is awaited this long.
    static constexpr int answerTimeoutMs = 5000;
    // A lock refused, or not answered, is asked again after this long,
    // twice as long after each further failure, up to lastRetryMs.
    static constexpr int firstRetryMs = 2000;
    static constexpr int lastRetryMs = 64000;

    // Hears and takes the delay lock; again, takes it anew where it was
    // lost, or where the wait after a failure has passed, and does nothing
    // while it is held or asked for.
    void watch();
    // Gives the lock back and hears no more.
    void stop();
    // The wait after the last failure; 0 while none has failed.
    int retryMs() const { return m_retryMs; }

signals:
    // The system is about to sleep. The delay lock goes back once every
    // slot has returned.
    void fallingAsleep();

private:
    void ownerChanged(const QString& owner);
    void askWhenDue();
    void ask();
    void kept(int attempt, const BusReply& reply);
    void failed(const QString& why);
    void prepareForSleep(const BusReply& signal);
    bool holding() const;
    void giveBack();

    const QString m_name;
    const QString m_reason;
    bool m_watching = false;
    bool m_asking = false;
    // Counts the askings; an answer to one that has moved on comes too late.
    int m_attempt = 0;
    int m_descriptor = -1;
    // Since the last asking failed; invalid while none has.
    QElapsedTimer m_failed;
    int m_retryMs = 0;
    // What the last failure was, said once until another comes.
    QString m_warned;
    // logind's unique name; empty while it is not on the bus.
    QString m_logind;
    BusClient::Subscription m_owner;
    BusClient::Subscription m_hearing;
};
