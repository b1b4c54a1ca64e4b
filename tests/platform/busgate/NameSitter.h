#pragma once

#include <QString>

struct sd_bus;

// A connection that takes a name and then reads nothing more: a service
// that is stopped, whose calls the bus delivers and nobody answers.
class NameSitter {
public:
    NameSitter(const QString& address, const char* name);
    ~NameSitter();
    NameSitter(const NameSitter&) = delete;
    NameSitter& operator=(const NameSitter&) = delete;

    bool owns() const { return m_owns; }

private:
    sd_bus* m_bus = nullptr;
    bool m_owns = false;
};
