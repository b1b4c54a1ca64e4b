/*
 * Has a screen reader speak a text by showing a child widget that carries the text as its
 * accessible name and reports the notification role. A window gets one announcer, made at the
 * first text and reused. Text for an active window is presented at once; before the window's first
 * activation the latest text waits for the event filter, and once the window has been active, text
 * that comes while it is inactive is dropped.
 */
#include "Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>

#include <utility>

namespace {

QAccessibleInterface* notificationAccessible(const QString& className, QObject* object)
{
    // Null leaves other classes to the other factories.
    if (className != u"Announcer" || !object || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
}

}

Announcer::Announcer(QWidget* window)
    : QWidget(window)
{
    // The static installs the factory once, however many announcers are made.
    static const bool accessible = (QAccessible::installFactory(notificationAccessible), true);
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("qt_voltrun_announcer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Nothing to see: it stays hidden except for the moment it is shown.
    setGeometry(0, 0, 0, 0);
    hide();
    m_wasActive = window->isActiveWindow();
    window->installEventFilter(this);
}

void Announcer::announce(QWidget* window, const QString& text)
{
    if (!QAccessible::isActive() || !window || text.isEmpty())
        return;
    // Direct children only, so that an announcer belonging to a nested window is not taken for
    // this one's.
    auto* announcer = window->findChild<Announcer*>(QString(), Qt::FindDirectChildrenOnly);
    if (!announcer)
        announcer = new Announcer(window);
    if (window->isActiveWindow())
        announcer->present(text);
    else if (!announcer->m_wasActive)
        announcer->m_waiting = text;
}

bool Announcer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::WindowActivate && !m_wasActive) {
        m_wasActive = true;
        // After the window's own activation has gone out, so that the
        // screen reader says this after what it says about the window.
        if (!m_waiting.isEmpty())
            QMetaObject::invokeMethod(
                this, [this] { present(std::exchange(m_waiting, QString())); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void Announcer::present(const QString& text)
{
    setAccessibleName(text);
    // Showing a visible widget does nothing, so it is hidden first to make a second text count as
    // newly shown.
    hide();
    show();
}
