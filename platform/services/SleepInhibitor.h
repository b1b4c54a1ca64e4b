#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QDBusPendingCall;
class QWidget;

// Keeps the system from suspending while a run goes on: one sleep lock,
// from the desktop portal or, when no portal answers, from logind. Taking
// it and giving it back never hold up the window; when neither can be had
// the run goes on, and one line on stderr says so.
class SleepInhibitor : public QObject {
    Q_OBJECT

public:
    static constexpr int answerTimeoutMs = 5000;

    // A child of window, whose handle goes to the portal.
    explicit SleepInhibitor(QWidget* window);
    ~SleepInhibitor() override;

    // Takes the lock, unless it is held or asked for already.
    void hold();
    // Gives the lock back; one still on its way goes back as it arrives.
    void release();

private:
    void askPortal();
    void askLogind(const QString& portalError);
    void settle();
    bool stillWanted();
    void giveUp(const QString& portalError, const QString& logindError);
    void await(const QDBusPendingCall& call, std::function<void(const QDBusPendingCall&)> answered);
    void drop();
    QString windowHandle() const;

    bool m_wanted = false;
    bool m_asking = false;
    QString m_portalRequest;
    int m_logindDescriptor = -1;
};
