/*
 * Looks a control up by name among the form definition's direct children, which are read once and
 * kept. An unknown name gives a null rectangle.
 */
#include "Form1Places.h"

#include <window/WindowDefinition.h>

#include <QHash>

QRect placeOf(const QString& name)
{
    static const WindowDefinition form = WindowDefinition::read(QStringLiteral(":/TFORM1"));
    for (const WindowDefinition& control : form.children) {
        if (control.name != name)
            continue;
        QHash<QString, int> bounds;
        for (const WindowDefinition::Property& property : control.properties)
            bounds.insert(property.name, property.value.integer);
        // A bound that the definition leaves out counts as 0.
        return {bounds.value(QStringLiteral("Left")), bounds.value(QStringLiteral("Top")),
                bounds.value(QStringLiteral("Width")), bounds.value(QStringLiteral("Height"))};
    }
    return {};
}
