#pragma once

#include <platform/Exception.h>
#include <window/TForm.h>

#include <QObject>
#include <QStringList>

namespace formtest {

// A form with the main window's class name and handlers, which notes each
// call; the window definitions of the tests bind to it.
class TForm1 : public TForm {
    Q_OBJECT

public:
    struct Call {
        QString handler;
        QObject* sender;
        bool operator==(const Call&) const = default;
    };
    QList<Call> calls;

public slots:
    void Button1Click(QObject* Sender) { calls.append({QStringLiteral("Button1Click"), Sender}); }
    void Button2Click(QObject* Sender) { calls.append({QStringLiteral("Button2Click"), Sender}); }
    void Timer1Timer(QObject* Sender) { calls.append({QStringLiteral("Timer1Timer"), Sender}); }
    void Timer2Timer(QObject* Sender) { calls.append({QStringLiteral("Timer2Timer"), Sender}); }
    void Timer3Timer(QObject* Sender) { calls.append({QStringLiteral("Timer3Timer"), Sender}); }
    void FailingClick(QObject*) { throw EInOutError(5, "Access denied"); }

public:
    // Not a slot: a handler name must not resolve to it.
    void PlainMethod(QObject*) {}
};

}
