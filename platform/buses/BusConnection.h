#pragma once

#include "BusMethod.h"

#include <QString>

#include <cstdint>
#include <functional>

struct sd_bus;
struct sd_bus_message;

// What every connection of the program's own does the same way on sd-bus.
namespace BusConnection {

// Starts a connection to address as a bus client, without waiting: the
// login and Hello go on as it is processed. Without the guid: a bus
// started anew at the same place, with a guid of its own, is the user's
// bus all the same. A negative errno where it cannot.
int start(const QString& address, sd_bus** made);
// A call to method, its arguments appended by arguments where given.
int methodCall(sd_bus* bus, const BusMethod& method, const std::function<int(sd_bus_message*)>& arguments,
               sd_bus_message** made);
QString errnoText(int negative);
// A hang-up, in whichever way sd-bus met it: on writing, on reading, or
// after it had closed the connection.
bool hungUp(int negative);
// What a hang-up is told as.
QString closedText();
// Why a connection ended: the errno's words, or a hang-up's where the bus
// closed it, also where sd-bus gave no error for it.
QString endText(int result);
std::uint64_t monotonicUs();

}
