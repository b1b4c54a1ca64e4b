/*
 * Runs a handler, catches whatever it throws and passes it to one replaceable sink, kept in a
 * function-local static so that it exists at first use whatever the order of static
 * initialisation.
 */
#include "Dispatch.h"

#include <platform/Exception.h>
#include <platform/StandardError.h>

#include <utility>

namespace {

void writeToStandardError(const std::exception& error) { StandardError::writeLine(error.what()); }

Dispatch::ExceptionSink& sink()
{
    static Dispatch::ExceptionSink current = writeToStandardError;
    return current;
}

}

namespace Dispatch {

void deliver(const TNotifyEvent& handler, QObject* sender)
{
    if (!handler)
        return;
    try {
        handler(sender);
    } catch (const std::exception& error) {
        sink()(error);
    } catch (...) {
        // The sink takes a std::exception, so anything else is wrapped in one.
        sink()(Exception("Unknown exception"));
    }
}

ExceptionSink setExceptionSink(ExceptionSink replacement) { return std::exchange(sink(), std::move(replacement)); }

}
