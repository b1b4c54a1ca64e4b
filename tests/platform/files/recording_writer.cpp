// Keeps replacing a recording file with numbered lines:
//   recording_writer PATH WRITER COUNT   (COUNT 0: until killed)
// Exits 1 when a check fails.
#include <Exception.h>
#include <files/RecordingFile.h>
#include "WriterLine.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const char writer = argv[2][0];
    const long count = std::atol(argv[3]);
    // As the program does at its start.
    RecordingFile::removeDeadTemporaries(argv[1]);
    try {
        for (long number = 1; count == 0 || number <= count; ++number) {
            RecordingFile::replace(argv[1], WriterLine::line(writer, number));
        }
    } catch (const EInOutError& error) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return 1;
    }
    return 0;
}
