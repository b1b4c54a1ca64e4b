#pragma once

#include <QString>

// What the program's own definition says, for tests that wait for it or
// look for its file: never written out again in a test.
namespace Form1Facts {

// The recording timer's Interval, as app/Form1.def gives it.
int recordingIntervalMs();
// Where the program started with HOME at home keeps its recording.
QString recordingFileIn(const QString& home);

}
