#pragma once

#include <QString>

enum class Bus { Session, System };

// As stderr names it: "session", "system".
inline QString busName(Bus bus) { return bus == Bus::Session ? QStringLiteral("session") : QStringLiteral("system"); }
