#include "BusGate.h"

#include "AccessibilityBusCheck.h"
#include "SessionBusCheck.h"

#include <buses/BusAddress.h>

void BusGate::check()
{
    AccessibilityBusCheck::settle(SessionBusCheck::ask(AccessibilityBusCheck::sessionCalls(), answerTimeoutMs),
                                  answerTimeoutMs, displayTimeoutMs);
    BusAddress::hideSessionFromQt();
}
