/*
 * Qt hands each accessibility update to note(), which copies what the queries need into a list
 * that announced() and count() search later. The list is static because the handler is a plain
 * function pointer with no room for an object. Logs therefore share it, and two must not overlap:
 * the first to go removes the handler for both.
 */
#pragma once

#include <screenreader/Announcer.h>

#include <QAccessible>
#include <QList>
#include <QStringList>

#include <algorithm>

// The accessibility events of the process go to a list, not to the bus,
// for as long as the log lives.
class EventLog {
public:
    struct Event {
        QAccessible::Event type;
        // Not owned. announced() casts it for show events, so such an object has to live until
        // that call or until clear().
        QObject* object;
        QString name;
        QString removed, inserted; // of a text update
    };

    EventLog()
    {
        // Drops what an earlier log left in the shared list.
        clear();
        QAccessible::installUpdateHandler(note);
    }
    ~EventLog() { QAccessible::installUpdateHandler(nullptr); }
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    static void clear() { events().clear(); }
    static const QList<Event>& all() { return events(); }
    // What the window's announcer said, in order.
    static QStringList announced()
    {
        QStringList texts;
        for (const Event& event : std::as_const(events())) {
            if (event.type == QAccessible::ObjectShow && qobject_cast<Announcer*>(event.object))
                texts.append(event.name);
        }
        return texts;
    }
    static int count(QAccessible::Event type, QObject* object)
    {
        return int(std::count_if(events().cbegin(), events().cend(),
                                 [&](const Event& event) { return event.type == type && event.object == object; }));
    }

private:
    static QList<Event>& events()
    {
        static QList<Event> list;
        return list;
    }
    static void note(QAccessibleEvent* event)
    {
        // The name is read now, as it may change later; without an interface it stays empty.
        QAccessibleInterface* accessible = event->accessibleInterface();
        Event noted{
            event->type(), event->object(), accessible ? accessible->text(QAccessible::Name) : QString(), {}, {}};
        if (event->type() == QAccessible::TextUpdated) {
            // The event's type is what makes this cast valid.
            const auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
            noted.removed = update->textRemoved();
            noted.inserted = update->textInserted();
        }
        events().append(noted);
    }
};
