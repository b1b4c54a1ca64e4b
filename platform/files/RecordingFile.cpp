#include "RecordingFile.h"

#include "IoResult.h"
#include "TextFile.h"

void RecordingFile::replace(std::string_view path, std::string_view line)
{
    TextFile file;
    file.assign(path);
    file.rewrite();
    IoResult::check();
    file.write(line);
    IoResult::check();
    file.close();
    IoResult::check();
}

void RecordingFile::readFirstLine(std::string_view path, const std::function<void(const std::string& line)>& show)
{
    TextFile file;
    file.assign(path);
    file.reset();
    IoResult::check();
    const std::string line = file.readLine();
    file.skipLineEnd();
    IoResult::check();
    show(line);
    file.close();
    IoResult::check();
}

void RecordingFile::removeDeadTemporaries(std::string_view path)
{
    TextFile file;
    file.assign(path);
    file.removeDeadTemporaries();
}
