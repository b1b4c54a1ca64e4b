#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QDBusMessage;

// Hears logind say that the system is about to sleep, while a run goes on,
// and holds a delay lock on sleep so that the system waits for the run to
// record that moment: a sleep that ignores every block lock (a lid close,
// the critical-battery action, "systemctl suspend -i") still waits for it.
// Never holds up the window; where logind does not answer, nothing is heard.
class SleepWatch : public QObject {
    Q_OBJECT

public:
    // name: who holds the lock, as the system lists it; reason: why.
    SleepWatch(QObject* parent, const QString& name, const QString& reason);
    ~SleepWatch() override;

    // A lock refused, or a bus that failed, is asked again after this long.
    static constexpr int retryMs = 30000;

    // Hears and takes the delay lock; again, takes it anew where it was
    // lost, or refused retryMs before, and does nothing while it is held
    // or asked for.
    void watch();
    // Gives the lock back and hears no more.
    void stop();

signals:
    // The system is about to sleep. The delay lock goes back once every
    // slot has returned.
    void fallingAsleep();

private slots:
    void prepareForSleep(const QDBusMessage& signal);

private:
    void ask(int attempt);
    void hear();
    void kept(int attempt, const QDBusMessage& reply);
    void failed();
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
    // Who answered the lock: only its word that the system sleeps counts.
    QString m_logind;
    // The connection the signal is heard on, by its unique name.
    QString m_heardOn;
};
