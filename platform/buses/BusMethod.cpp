#include "BusMethod.h"

namespace {

// The rule's values are the program's own names: none holds a quote.
void add(QString& rule, const char* key, const QString& value)
{
    if (!value.isEmpty())
        rule += QStringLiteral(",%1='%2'").arg(QLatin1String(key), value);
}

}

QString BusSignal::matchRule() const
{
    QString rule = QStringLiteral("type='signal'");
    add(rule, "sender", sender);
    add(rule, "path", path);
    add(rule, "interface", interface);
    add(rule, "member", member);
    add(rule, "arg0", arg0);
    return rule;
}
