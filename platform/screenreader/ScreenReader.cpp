/*
 * Hooks a form's labels up to assistive tools. attach() installs the label factory once per
 * process and makes one object for the form, owned by it. The constructor collects the boxes in
 * reading order and then calls accessibilityActiveChanged() itself to match the present state,
 * since the observer hears only of later changes.
 */
#include "ScreenReader.h"

#include <window/TForm.h>
#include <window/TLabel.h>
#include "TLabelAccessible.h"

#include <algorithm>

void ScreenReader::attach(TForm* form)
{
    static const bool accessible = (QAccessible::installFactory(TLabelAccessible::create), true);
    Q_UNUSED(accessible);
    if (!form->findChild<ScreenReader*>(QString(), Qt::FindDirectChildrenOnly))
        new ScreenReader(form);
}

ScreenReader::ScreenReader(TForm* form)
    : QObject(form)
    , m_form(form)
{
    for (TLabel* label : form->clientArea()->findChildren<TLabel*>(Qt::FindDirectChildrenOnly)) {
        connect(label, &TLabel::shownCaptionChanged, label,
                [label](const QString& before) { TLabelAccessible::captionChanged(label, before); });
        if (!label->legends().isEmpty())
            m_boxes.append(label);
    }
    std::stable_sort(m_boxes.begin(), m_boxes.end(), [](const TLabel* a, const TLabel* b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    QAccessible::installActivationObserver(this);
    accessibilityActiveChanged(QAccessible::isActive());
}

ScreenReader::~ScreenReader() { QAccessible::removeActivationObserver(this); }

void ScreenReader::accessibilityActiveChanged(bool active)
{
    QWidget* previous = m_form->tabSequence().isEmpty() ? nullptr : m_form->tabSequence().last();
    for (TLabel* box : std::as_const(m_boxes)) {
        if (!box)
            continue;
        // Losing its focus policy does not take the focus from a box that has it, so the focus is
        // moved on by hand.
        const bool hadFocus = box->hasFocus();
        box->setFocusPolicy(active ? Qt::TabFocus : Qt::NoFocus);
        if (hadFocus && !active) {
            box->clearFocus();
            if (!m_form->tabSequence().isEmpty())
                m_form->tabSequence().first()->setFocus(Qt::OtherFocusReason);
        }
        if (active && previous)
            QWidget::setTabOrder(previous, box);
        // With a Tab sequence ending in B and boxes X and Y, the pairs set are B to X, then X to
        // Y.
        previous = box;
    }
}
