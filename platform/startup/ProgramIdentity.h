#pragma once

#include <QString>

// What the program says it is, given by the program to the application
// object that shows it.
struct ProgramIdentity {
    QString usageLine;       // printed by --help
    QString versionLine;     // printed by --version
    QString desktopFileName; // the desktop entry, without .desktop
    QString iconResource;    // the window icon
};
