#pragma once

#include "SleepLockWay.h"

#include <buses/BusClient.h>

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <list>
#include <optional>

class QSocketNotifier;
class QWidget;

// Keeps the system from suspending while a run goes on: one sleep lock,
// from the first way (SleepLockWay::all()) whose holder says that it holds.
// Nothing here waits for a bus. When none can be had the run goes on, one
// line on stderr says why each failed, and the lock is asked for again
// when a way's service takes its name or a bus first answers; a service
// that is on the bus and refuses is asked a few more times, backing off.
// Between those a run without a lock sends nothing. A lock lost during a
// run is reported once and taken again.
class SleepInhibitor : public QObject {
    Q_OBJECT

public:
    // Each call's own time limit: the lock, its check, the portal's Response.
    static constexpr int answerTimeoutMs = 5000;
    static constexpr int checkTimeoutMs = 5000;
    static constexpr int responseTimeoutMs = 5000;
    // A service that has just taken its name may refuse at first: asked
    // again after this, doubling, this many times.
    static constexpr int firstRetryMs = 2000;
    static constexpr int retries = 3;

    // A child of window, whose handle goes to the portal. name: who holds
    // the lock, as the system lists it; reason: why it is held.
    SleepInhibitor(QWidget* window, const QString& name, const QString& reason);
    ~SleepInhibitor() override;

    // Takes the lock, unless it is wanted already.
    void hold();
    // Gives the lock back; one still on its way goes back as it arrives.
    void release();

private:
    using Lock = SleepLockWay::Lock;
    static constexpr qsizetype none = -1;
    // A portal request still to be answered, by its token until its reply names its path.
    struct Pending {
        int attempt;
        qsizetype way;
        bool named;
    };

    void watch();
    void ownerChanged(const QString& service, const QString& owner);
    void retake();
    void anew();
    void start();
    void ask(qsizetype way);
    void granted(int attempt, qsizetype way, const BusReply& reply, const QString& token);
    void grantedLate(qsizetype way, const BusReply& reply);
    void named(const QString& token, const QString& path);
    void portalAnswered(const BusReply& response);
    void responseOverdue(const QString& token);
    void check(int attempt, qsizetype way, Lock lock, qsizetype check);
    void registerWithPortal();
    bool current(int attempt, qsizetype way) const;
    void failed(int attempt, qsizetype way, const QString& why, bool worthAskingAgain);
    void refused(int attempt, qsizetype way, const Lock& lock, const QString& why);
    void answered(int attempt, qsizetype way, const Lock& lock);
    void noneHeld();
    void keep(const Lock& lock);
    void lost(const QString& why);
    void drop();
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
    // Whether a way failed for a reason that asking again may mend.
    bool m_worthAskingAgain = false;
    // Why a bus failed an earlier way of this asking, so that no later way waits on it again.
    QMap<Bus, QString> m_busFailures;
    std::optional<Lock> m_held;
    QSocketNotifier* m_descriptorWatch = nullptr;
    // Who owns each way's service now, as the bus last told.
    QHash<QString, QString> m_owners;
    std::list<BusClient::Subscription> m_subscriptions;
    QString m_registeredAs;
    QHash<QString, Pending> m_portalRequests;
    // Responses on paths not named yet, from a portal that chose a path of its own.
    QHash<QString, BusReply> m_earlyResponses;
    QTimer m_retry;
    int m_retryMs = firstRetryMs;
    int m_retriesLeft = retries;
};
