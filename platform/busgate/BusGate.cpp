/*
 * Asks the session bus first, because its answers tell the accessibility check which bus to try.
 */
#include "BusGate.h"

#include "AccessibilityBusCheck.h"
#include "SessionBusCheck.h"

#include <buses/BusAddress.h>

void BusGate::check()
{
    const QList<BusReply> answers = SessionBusCheck::ask(AccessibilityBusCheck::sessionCalls(), answerTimeoutMs);
    if (!AccessibilityBusCheck::settle(answers, answerTimeoutMs, displayTimeoutMs))
        BusAddress::hideSessionFromQt();
}
