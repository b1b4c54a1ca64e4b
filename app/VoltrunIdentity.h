#pragma once

#include <window/ProgramIdentity.h>

// Voltrun's name, version, desktop entry and icon.
ProgramIdentity voltrunIdentity();
