#include "RecordingFile.h"

#include "DurableReplace.h"
#include "IoResult.h"
#include "RecordingPath.h"
#include "TextFile.h"

#include <platform/Exception.h>

namespace {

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

}

void RecordingFile::readFirstLine(std::string_view path, const std::function<void(const std::string& line)>& show)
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

void RecordingFile::record(std::string_view path, std::string_view line,
                           const std::function<void(const std::string& line)>& show)
{
    try {
        replace(path, line);
    } catch (const EInOutError&) {
        removeDeadTemporaries(path);
        throw;
    }
    readFirstLine(path, show);
}

void RecordingFile::removeDeadTemporaries(std::string_view path)
{
    DurableReplace::removeDeadTemporaries(RecordingPath::map(path));
}
