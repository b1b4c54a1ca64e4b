/*
 * Gives assistive tools a read-only view of a label, worked out from the widget on each request,
 * since nothing is cached here. Qt gets the interface through the factory, then asks it for a
 * name, relations or the text interface. Offsets count characters of the shown caption, without
 * accelerator marks, while rectangles and points are in screen coordinates and are converted to
 * the label's own and back.
 */
#include "TLabelAccessible.h"

#include "TLabel.h"

#include <algorithm>

TLabelAccessible::TLabelAccessible(TLabel* label)
    : QAccessibleWidget(label, QAccessible::StaticText)
{
}

QAccessibleInterface* TLabelAccessible::create(const QString& className, QObject* object)
{
    // The name check is what makes the cast below valid. Qt tries a class's base names too, so a
    // subclass also gets here.
    if (className != u"TLabel" || !object || !object->isWidgetType())
        return nullptr;
    return new TLabelAccessible(static_cast<TLabel*>(object));
}

void TLabelAccessible::captionChanged(TLabel* label, const QString& before)
{
    if (!QAccessible::isActive())
        return;
    // A name taken from an accessible name or from legends stays the same when the caption
    // changes.
    if (namedByCaption(label)) {
        QAccessibleEvent renamed(label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
    if (label->announceChanges()) {
        QAccessibleTextUpdateEvent changed(label, 0, before, label->shownCaption());
        QAccessible::updateAccessibility(&changed);
    }
}

bool TLabelAccessible::namedByCaption(const TLabel* label)
{
    return label->accessibleName().isEmpty() && label->legends().isEmpty();
}

TLabel* TLabelAccessible::label() const { return static_cast<TLabel*>(widget()); }

QString TLabelAccessible::text(QAccessible::Text kind) const
{
    // An explicit accessible name wins over both legends and caption.
    if (kind != QAccessible::Name || !label()->accessibleName().isEmpty())
        return QAccessibleWidget::text(kind);
    if (namedByCaption(label()))
        return label()->shownCaption();
    QStringList captions;
    for (const TLabel* legend : label()->legends())
        captions.append(legend->shownCaption());
    return captions.join(u' ');
}

QList<QPair<QAccessibleInterface*, QAccessible::Relation>> TLabelAccessible::relations(
    QAccessible::Relation match) const
{
    auto related = QAccessibleWidget::relations(match);
    if (match & QAccessible::Label) {
        for (TLabel* legend : label()->legends())
            related.append({QAccessible::queryAccessibleInterface(legend), QAccessible::Label});
    }
    // Legends are stored on the label they name, so the reverse link is found by searching the
    // siblings.
    if ((match & QAccessible::Labelled) && label()->parentWidget()) {
        for (TLabel* named : label()->parentWidget()->findChildren<TLabel*>(Qt::FindDirectChildrenOnly)) {
            if (named->legends().contains(label()))
                related.append({QAccessible::queryAccessibleInterface(named), QAccessible::Labelled});
        }
    }
    return related;
}

void* TLabelAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast must come before the conversion to void*, because the text base lies at another
    // address than the object's first base.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

void TLabelAccessible::selection(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
}

QString TLabelAccessible::text(int startOffset, int endOffset) const
{
    const QString shown = label()->shownCaption();
    // Settled before the start, which is clamped to it: for "Open", 2 to -1 gives "en", and 6 to 3
    // gives nothing.
    if (endOffset < 0 || endOffset > shown.size())
        endOffset = int(shown.size());
    startOffset = std::clamp(startOffset, 0, endOffset);
    return shown.mid(startOffset, endOffset - startOffset);
}

int TLabelAccessible::characterCount() const { return int(label()->shownCaption().size()); }

QRect TLabelAccessible::characterRect(int offset) const
{
    const QRect local = label()->characterRect(offset);
    return local.isNull() ? local : local.translated(label()->mapToGlobal(QPoint(0, 0)));
}

int TLabelAccessible::offsetAtPoint(const QPoint& point) const
{
    const QPoint local = label()->mapFromGlobal(point);
    // Characters that are not drawn have empty rectangles, which contain no point.
    for (int offset = 0; offset < characterCount(); ++offset) {
        if (label()->characterRect(offset).contains(local))
            return offset;
    }
    return -1;
}

QString TLabelAccessible::attributes(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    // One run without attributes covers the whole text, whatever the offset.
    return {};
}
