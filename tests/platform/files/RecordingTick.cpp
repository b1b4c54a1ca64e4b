/*
 * Turns one recording attempt into plain strings a test can compare: an EInOutError becomes its
 * message, and a success an empty message.
 */
#include "RecordingTick.h"

#include <files/IoResult.h>
#include <files/RecordingFile.h>
#include <platform/Exception.h>

RecordingTick::Outcome RecordingTick::run(std::string_view path, std::string_view firstPart,
                                          std::string_view secondPart, std::string label5)
{
    try {
        // The callback overwrites label5, so a tick that throws before it returns the caller's
        // text.
        RecordingFile::record(path, std::string(firstPart) + std::string(secondPart) + "\r\n",
                              [&label5](const std::string& text) { label5 = text; });
    } catch (const EInOutError& error) {
        return {error.message(), label5};
    }
    return {"", label5};
}

void RecordingTick::clearPending()
{
    try {
        IoResult::check();
    } catch (const EInOutError&) {
    }
}
