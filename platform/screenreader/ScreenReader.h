#pragma once

#include <QAccessible>
#include <QList>
#include <QObject>
#include <QPointer>

class TForm;
class TLabel;

// What a window does for a screen reader's user. Its labels tell assistive
// tools of each new caption (TLabelAccessible). While a screen reader is
// active, its display boxes (the labels with legends) can be reached by
// Tab, after the window's own Tab sequence, top to bottom, so that each is
// read with its legends; otherwise they take no focus, and the Tab order is
// the one the window definition gives.
class ScreenReader : public QObject, public QAccessible::ActivationObserver {
    Q_OBJECT

public:
    static void attach(TForm* form);
    ~ScreenReader() override;

    void accessibilityActiveChanged(bool active) override;

private:
    explicit ScreenReader(TForm* form);

    TForm* m_form;
    QList<QPointer<TLabel>> m_boxes;
};
