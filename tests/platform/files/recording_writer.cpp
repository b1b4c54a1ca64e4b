// Keeps recording numbered lines, each tick read back as the program does:
//   recording_writer PATH WRITER COUNT [named|aside]   (COUNT 0: until killed)
// "named": as on a file system without unnamed temporary files; "aside":
// without them, and refusing a rename over a file too, as fusefat does.
// Exits 1 when a step fails, 3 when a read-back shows no whole line.
#include "SysCallFaults.h"
#include "WriterLine.h"

#include <files/RecordingFile.h>
#include <platform/Exception.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5)
        return 2;
    const char writer = argv[2][0];
    const long count = std::atol(argv[3]);
    const std::string_view way = argc == 5 ? argv[4] : "";
    SysCallFaults::refuseUnnamedFiles(way == "named" || way == "aside");
    SysCallFaults::refuseRenameOver(way == "aside");
    // As the program does at its start.
    RecordingFile::removeDeadTemporaries(argv[1]);
    bool mixed = false;
    try {
        for (long number = 1; !mixed && (count == 0 || number <= count); ++number) {
            RecordingFile::record(argv[1], WriterLine::line(writer, number),
                                  [&mixed](const std::string& line) { mixed = !WriterLine::isShownWhole(line); });
        }
    } catch (const EInOutError& error) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return 1;
    }
    if (mixed)
        std::fprintf(stderr, "a read-back showed no whole line\n");
    return mixed ? 3 : 0;
}
