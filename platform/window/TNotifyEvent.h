#pragma once

#include <functional>

class QObject;

// An event handler: the component that raised the event, no result.
using TNotifyEvent = std::function<void(QObject* Sender)>;
