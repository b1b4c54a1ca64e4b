#pragma once

#include <string>
#include <string_view>

// One write and read-back of the recording file, through the steps the
// window uses, with the message of the check that ended it, if any.
namespace RecordingTick {

struct Outcome {
    std::string message;
    std::string label5;
};

Outcome run(std::string_view path, std::string_view firstPart, std::string_view secondPart,
            std::string label5 = "unchanged");
// Ends any code a test left pending.
void clearPending();

}
