#pragma once

#include "TNotifyEvent.h"

// Every click and tick reaches its handler through here, so that an
// exception ends only that handler and the event loop goes on.
namespace Dispatch {

void deliver(const TNotifyEvent& handler, QObject* sender);

// Where exceptions that leave a handler go; the standard error box by
// default. Tests put a recorder here.
using ExceptionSink = std::function<void(const std::exception& error)>;
void setExceptionSink(ExceptionSink sink);
void resetExceptionSink();

}
