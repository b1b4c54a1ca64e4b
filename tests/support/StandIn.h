#pragma once

#include <QProcess>
#include <QStringList>

// A stand-in for the desktop portal or for logind (inhibit_standin, named
// by INHIBIT_STANDIN), serving on the private buses its test runs with,
// and the calls it has seen.
class StandIn {
public:
    // answer: "" at once, a delay in ms, "never" or "refuse". busAddress: a
    // bus of the test's own in place of the one its test runs with.
    explicit StandIn(const QString& service, const QString& answer = QString(), const QString& busAddress = QString());
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    bool ready() const { return m_ready; }
    // One line per call and per release, so far.
    QStringList records();
    // Keeps the event loop turning until there are at least count records.
    bool waitForRecords(int count, int timeoutMs = 10000);
    // The pipe whose write end the logind stand-in handed out, as
    // /proc/PID/fd shows it: "pipe:[inode]".
    QString pipe() const { return m_pipe; }
    // The logind stand-in's delay locks: their calls and releases, and
    // the pipe of the last one.
    QStringList delayRecords();
    QString delayPipe() const { return m_delayPipe; }
    // Whether a process has the pipe open.
    static bool holdsPipe(qint64 pid, const QString& pipe);
    // A line on the stand-in's stdin: "sleep" or "wake" for logind.
    void tell(const QByteArray& line);

private:
    QProcess m_process;
    QStringList m_records;
    QString m_pipe;
    QStringList m_delayRecords;
    QString m_delayPipe;
    bool m_ready = false;
};
