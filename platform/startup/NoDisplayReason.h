#pragma once

#include <QString>

// Why the platform plugin found no display, as one line for stderr.
namespace NoDisplayReason {

QString text();

}
