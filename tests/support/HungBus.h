#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A bus that takes the connection and never says a word.
class HungBus {
public:
    HungBus();
    ~HungBus();
    HungBus(const HungBus&) = delete;
    HungBus& operator=(const HungBus&) = delete;

    bool listening() const { return m_listening; }
    QString address() const { return QStringLiteral("unix:path=") + QString::fromLocal8Bit(m_path); }

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
    int m_fd = -1;
    bool m_listening = false;
};
