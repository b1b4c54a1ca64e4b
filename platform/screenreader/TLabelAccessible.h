#pragma once

#include <QAccessibleTextInterface>
#include <QAccessibleWidget>

#include <utility>

class TLabel;

// What assistive tools see of a label: static text whose text interface
// holds the shown caption. A label with legends (a display box) is
// labelled by them and has no name of its own, so that a screen reader
// reads its legends and then its text, an empty box its legends once; a
// legend is the label for the ones it labels. Any other label is named by
// its caption.
class TLabelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TLabelAccessible(TLabel* label);

    // The factory Qt asks for every object's interface.
    static QAccessibleInterface* create(const QString& className, QObject* object);
    // Tells assistive tools that the caption changed and, unless the label
    // keeps its changes to itself, has the screen reader say the label
    // with its legends while its window is active.
    static void captionChanged(TLabel* label, const QString& before);
    // The legends and the text, as a screen reader says them.
    static QString spokenText(const TLabel* label);

    QString text(QAccessible::Text kind) const override;
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match = QAccessible::AllRelations) const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // Read only, with nothing to select and no caret.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override;
    // Lines are the lines as drawn, so that each is read beside its legend.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    TLabel* label() const;
    // Each line of text takes an equal share of the label's height, when
    // they all fit: a screen reader's flat review puts a value on the line
    // of its legend only when their middles lie within a few pixels.
    QRect lineBand(int offset, int lines) const;
    // How many lines the caption is drawn on.
    int drawnLines() const;
    // The drawn line holding offset: from its first character to the first
    // of the next line. The blanks at a break, which are not drawn, start
    // the line after: Qt's range extents take in the character at the end
    // of a range, and a line's would otherwise reach into the next line.
    std::pair<int, int> drawnLine(int offset) const;
    // The name comes from the caption itself, so it changes with it.
    static bool namedByCaption(const TLabel* label);
};
