#include "RecordingFile.h"

#include "DurableReplace.h"
#include "IoResult.h"
#include "RecordingPath.h"
#include "TextFile.h"

#include <platform/Exception.h>

#include <recording/IoErrorTable.h>

#include <cerrno>

namespace {

// A lock wait that the program's leaving cut short ends the steps quietly,
// with EAbort: nothing more is written, and no box opens on the way out.
void quietWhenCancelled(const std::function<void()>& steps)
{
    try {
        steps();
    } catch (const EInOutError& error) {
        if (error.errorCode() == IoErrorTable::codeFromErrno(ECANCELED))
            throw EAbort(error.message());
        throw;
    }
}

// Replaces the file's whole content with the line (line end included).
void replace(std::string_view path, std::string_view line)
{
    TextFile file;
    file.assign(RecordingPath::map(path));
    file.rewrite();
    IoResult::check();
    file.write(line);
    IoResult::check();
    file.close();
    IoResult::check();
}

void readFirstLineOf(std::string_view path, const std::function<void(const std::string& line)>& show)
{
    TextFile file;
    file.assign(RecordingPath::map(path));
    file.reset();
    IoResult::check();
    const std::string line = file.readLine();
    file.skipLineEnd();
    IoResult::check();
    show(line);
    file.close();
    IoResult::check();
}

}

void RecordingFile::readFirstLine(std::string_view path, const std::function<void(const std::string& line)>& show)
{
    quietWhenCancelled([&] { readFirstLineOf(path, show); });
}

void RecordingFile::record(std::string_view path, std::string_view line,
                           const std::function<void(const std::string& line)>& show)
{
    quietWhenCancelled([&] {
        try {
            replace(path, line);
        } catch (const EInOutError&) {
            removeDeadTemporaries(path);
            throw;
        }
        readFirstLineOf(path, show);
    });
}

void RecordingFile::removeDeadTemporaries(std::string_view path)
{
    DurableReplace::removeDeadTemporaries(RecordingPath::map(path));
}
