#pragma once

#include "TNotifyEvent.h"

// Every click and tick reaches its handler through here, so that an
// exception ends only that handler and the event loop goes on.
namespace Dispatch {

void deliver(const TNotifyEvent& handler, QObject* sender);

// Where exceptions that leave a handler go: the application puts the
// standard error box here. Until a sink is set they go to stderr. Returns
// the sink it replaces.
using ExceptionSink = std::function<void(const std::exception& error)>;
ExceptionSink setExceptionSink(ExceptionSink sink);

}
