#pragma once

#include "SleepLockWay.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class QDBusMessage;
class QDBusPendingCall;
class QSocketNotifier;
class QWidget;

// Keeps the system from suspending while a run goes on: one sleep lock,
// from the first way (SleepLockWay::all()) whose holder says that it holds.
// Taking it and giving it back never hold up the window; when none can be
// had the run goes on, one line on stderr says why each failed, and the
// lock is asked for again when a way's service appears on its bus, at each
// recording and, backing off, on a timer of its own. A lock lost during a
// run is reported once and taken again.
class SleepInhibitor : public QObject {
    Q_OBJECT

public:
    static constexpr int answerTimeoutMs = 5000;
    // How long a run without a lock waits before it asks again, at first and at most.
    static constexpr int firstRetryMs = 2000;
    static constexpr int lastRetryMs = 64000;

    // A child of window, whose handle goes to the portal. name: who holds
    // the lock, as the system lists it; reason: why it is held.
    SleepInhibitor(QWidget* window, const QString& name, const QString& reason);
    ~SleepInhibitor() override;

    // Takes the lock, unless it is held or asked for already.
    void hold();
    // Gives the lock back; one still on its way goes back as it arrives.
    void release();
    // Asks again where a run wants a lock, holds none and has no retry due.
    void retake();

private slots:
    void portalAnswered(const QDBusMessage& response);
    void busLost(const QDBusMessage& disconnected);

private:
    using Lock = SleepLockWay::Lock;
    using Bus = BusConnector::Bus;
    static constexpr qsizetype none = -1;
    // A portal request still to be answered.
    struct Pending {
        int attempt;
        qsizetype way;
        bool named; // whether the reply that names its path has come
    };

    void start();
    void ask(qsizetype way);
    void send(int attempt, qsizetype way);
    void granted(int attempt, qsizetype way, const QDBusMessage& reply, const QString& request);
    void named(const QString& request, const QString& path);
    void check(int attempt, qsizetype way, Lock lock, qsizetype check);
    void greet(Bus bus);
    void hearResponses();
    void stopHearingWhenDone();
    bool current(int attempt, qsizetype way) const;
    bool stillWanted(int attempt, qsizetype way);
    void failed(int attempt, qsizetype way, const QString& why);
    void refused(int attempt, qsizetype way, const Lock& lock, const QString& why);
    void answered(int attempt, qsizetype way, const Lock& lock);
    void noneHeld();
    void keep(const Lock& lock);
    void lost(const QString& why);
    void giveBack(const Lock& lock);
    void drop();
    void await(const QDBusPendingCall& call, std::function<void(const QDBusMessage&)> answered);
    SleepLockWay::Asker asker(const QString& token) const;

    const QString m_name;
    const QString m_reason;
    bool m_wanted = false;
    bool m_warned = false;
    bool m_lossReported = false;
    bool m_regainReported = false;
    // Counts the askings; an answer to one that has moved on arrives late.
    int m_attempt = 0;
    // The way being asked now; none while nothing is asked.
    qsizetype m_step = none;
    // Something called for a new asking while one was under way.
    bool m_askAgain = false;
    QStringList m_failures;
    // Why a bus failed an earlier way of this asking, so that no later way waits on it again.
    QMap<Bus, QString> m_busFailures;
    std::optional<Lock> m_held;
    QSocketNotifier* m_descriptorWatch = nullptr;
    QObject* m_holderWatch = nullptr;
    // Per bus: the connection greeted, and who watches for the ways' services there.
    QMap<Bus, QString> m_greeted;
    QMap<Bus, QObject*> m_serviceWatch;
    QHash<QString, Pending> m_portalRequests;
    // Responses on paths not named yet, from a portal that chose a path of its own.
    QHash<QString, QDBusMessage> m_earlyResponses;
    bool m_hearing = false;
    QTimer m_answerWait;
    QTimer m_retry;
    int m_retryMs = firstRetryMs;
};
