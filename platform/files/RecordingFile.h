#pragma once

#include <functional>
#include <string>
#include <string_view>

// A recording tick and the start-up read, each step followed by its check:
// a failing step raises EInOutError and the rest is skipped; a lock wait
// that LockWait's pause ended raises EAbort. Paths are the program's own,
// mapped through RecordingPath here and nowhere below.
namespace RecordingFile {

// Reads the first line and hands it to show before the file is closed,
// so that a close that fails still leaves the text shown.
void readFirstLine(std::string_view path, const std::function<void(const std::string& line)>& show);
// One recording tick: replaces the content with the line and shows
// what the file holds then. A replace that fails removes what dead
// writers left, since their temporaries may be what filled the disk.
void record(std::string_view path, std::string_view line, const std::function<void(const std::string& line)>& show);
// Removes the temporaries that writers which died left beside the
// file, and beside each file that its links lead through. Never fails.
void removeDeadTemporaries(std::string_view path);

}
