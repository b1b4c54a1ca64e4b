#pragma once

#include <buses/BusReply.h>

#include <QList>
#include <QString>

// What the session bus said before the window: where it is, and its
// answers to what the accessibility check asked with the greeting.
struct SessionBusAnswer {
    // Empty where there is none.
    QString address;
    // Empty where it did not answer, or is not there.
    QList<BusReply> answers;
};
