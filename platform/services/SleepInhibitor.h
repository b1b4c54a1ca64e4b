#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QDBusMessage;
class QDBusPendingCall;
class QSocketNotifier;
class QWidget;

// Keeps the system from suspending while a run goes on: one sleep lock,
// from the first of these that really gives one: the desktop portal, the
// desktop's power manager (org.freedesktop.PowerManagement), logind.
// Taking it and giving it back never hold up the window; when none can be
// had the run goes on, and one line on stderr says why each failed. A lock
// lost during a run is reported once and taken again.
class SleepInhibitor : public QObject {
    Q_OBJECT

public:
    static constexpr int answerTimeoutMs = 5000;

    // A child of window, whose handle goes to the portal. name: who holds
    // the lock, as the system lists it; reason: why it is held.
    SleepInhibitor(QWidget* window, const QString& name, const QString& reason);
    ~SleepInhibitor() override;

    // Takes the lock, unless it is held or asked for already.
    void hold();
    // Gives the lock back; one still on its way goes back as it arrives.
    void release();

private slots:
    void portalAnswered(const QDBusMessage& response);
    void busLost(const QDBusMessage& disconnected);

private:
    enum class Way { Portal, PowerManagement, Logind, None };
    struct Lock {
        Way way = Way::None;
        QString request;
        uint cookie = 0;
        int descriptor = -1;
        // Whoever holds it on the session bus; its going ends the lock.
        QString holder;
    };

    void start();
    void ask(Way way);
    void askPortal(int attempt);
    void askPowerManagement(int attempt);
    void askLogind(int attempt);
    void hearResponse(const QString& path, int attempt);
    int stopHearing(const QString& path);
    bool current(int attempt, Way way) const;
    bool stillWanted(int attempt, Way way);
    void failed(int attempt, Way way, const QString& why);
    void answered(int attempt, Way way, const Lock& lock);
    void keep(const Lock& lock);
    void lost(const QString& why);
    void giveBack(const Lock& lock);
    void drop();
    void await(const QDBusPendingCall& call, std::function<void(const QDBusPendingCall&)> answered);
    QString windowHandle() const;

    const QString m_name;
    const QString m_reason;
    bool m_wanted = false;
    bool m_warned = false;
    bool m_lossReported = false;
    // Counts the askings; an answer to one that has moved on arrives late.
    int m_attempt = 0;
    // The way being asked now; None while nothing is asked.
    Way m_step = Way::None;
    QStringList m_failures;
    // Why the session bus failed the portal in this asking; empty once it answered.
    QString m_sessionFailure;
    std::optional<Lock> m_held;
    QSocketNotifier* m_descriptorWatch = nullptr;
    QObject* m_holderWatch = nullptr;
    // Portal requests still to be answered: path -> the asking they belong to.
    QHash<QString, int> m_portalRequests;
    QString m_registeredOn;
};
