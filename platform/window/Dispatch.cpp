#include "Dispatch.h"

#include "StandardErrorBox.h"

#include <Exception.h>

namespace {

Dispatch::ExceptionSink& sink()
{
    static Dispatch::ExceptionSink current = StandardErrorBox::show;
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
        sink()(Exception("Unknown exception"));
    }
}

void setExceptionSink(ExceptionSink replacement) { sink() = std::move(replacement); }

void resetExceptionSink() { sink() = StandardErrorBox::show; }

}
