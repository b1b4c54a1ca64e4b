/*
 * Builds the fixed strings that main hands to TApplication at start-up; VOLTRUN_VERSION must be a
 * string literal, as it is joined at compile time.
 */
#include "VoltrunIdentity.h"

ProgramIdentity voltrunIdentity()
{
    return {
        .usageLine = QStringLiteral(
            "Usage: voltrun [--help | --version]: opens the window that measures how long the battery lasts."),
        .versionLine = QStringLiteral("voltrun " VOLTRUN_VERSION),
        .desktopFileName = QStringLiteral("voltrun"),
        // In voltrun.qrc, beside the window definition.
        .iconResource = QStringLiteral(":/icons/voltrun-32.xpm"),
    };
}
