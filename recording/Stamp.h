#pragma once

#include "DateTime.h"
#include "RegionalSettings.h"

#include <string>

// A date-time stamp: the date text, two spaces, the time text. Both come
// from the one reading handed in, so they cannot straddle midnight.
namespace Stamp {

std::string take(const DateTime& now, const RegionalSettings& settings);

}
