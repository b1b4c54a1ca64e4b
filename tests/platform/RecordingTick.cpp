/*
 * Writes two strings as one line to a text file, reads the line back and returns an error message
 * with the text. File failures surface through IoResult::check(), which throws EInOutError.
 */
#include "RecordingTick.h"

#include "Exception.h"
#include "IoResult.h"
#include "TextFile.h"

RecordingTick::Outcome RecordingTick::run(std::string_view path, std::string_view firstPart,
                                          std::string_view secondPart, std::string label5)
{
    try {
        TextFile file;
        file.assign(path);
        file.rewrite();
        IoResult::check();
        file.write(firstPart);
        file.write(secondPart);
        file.writeLineEnd();
        IoResult::check();
        file.close();
        IoResult::check();
        file.assign(path);
        file.reset();
        IoResult::check();
        std::string text = file.readLine();
        file.skipLineEnd();
        IoResult::check();
        // Assigned after the read has passed its check, so an earlier failure returns the caller's
        // label5 unchanged.
        label5 = text;
        file.close();
        IoResult::check();
    } catch (const EInOutError& error) {
        return { error.message(), label5 };
    }
    return { "", label5 };
}

void RecordingTick::clearPending()
{
    try {
        // Throwing also clears the pending code, so swallowing the exception is enough.
        IoResult::check();
    } catch (const EInOutError&) {
    }
}
