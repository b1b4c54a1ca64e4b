#pragma once

#include <QString>

// Whom a call goes to, and what it asks.
struct BusMethod {
    QString service;
    QString path;
    QString interface;
    QString member;
};

// Which signals a subscription hears. An empty field matches any; arg0,
// where given, must be the signal's first argument, a string.
struct BusSignal {
    QString sender;
    QString path;
    QString interface;
    QString member;
    QString arg0;

    QString matchRule() const;
};
