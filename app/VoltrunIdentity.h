#pragma once

#include <startup/ProgramIdentity.h>

// Voltrun's name, version, desktop entry and icon.
ProgramIdentity voltrunIdentity();
