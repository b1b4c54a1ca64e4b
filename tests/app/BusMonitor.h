#pragma once

#include <QProcess>
#include <QString>

// What passes on the session bus that a rule matches, as dbus-monitor
// prints it: the means to wait for a message that the program sends or is
// sent, whoever else may act on it.
class BusMonitor {
public:
    explicit BusMonitor(const QString& rule);
    ~BusMonitor();
    BusMonitor(const BusMonitor&) = delete;
    BusMonitor& operator=(const BusMonitor&) = delete;

    // Whether the bus has made it a monitor, so that nothing after is missed.
    bool ready() const { return m_ready; }
    // How many messages of that member have passed so far.
    int count(const QString& member);

private:
    QString seen();

    QProcess m_monitor;
    QString m_output;
    bool m_ready = false;
};
