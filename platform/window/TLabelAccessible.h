#pragma once

#include <QAccessibleTextInterface>
#include <QAccessibleWidget>

class TLabel;

// What assistive tools see of a label: static text whose text interface
// holds the shown caption. A label with legends is named by them and
// labelled by them; a legend is the label for the ones it names.
class TLabelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TLabelAccessible(TLabel* label);

    // The factory Qt asks for every object's interface.
    static QAccessibleInterface* create(const QString& className, QObject* object);
    // Tells assistive tools that the caption changed, unless the label
    // keeps its changes to itself.
    static void captionChanged(TLabel* label, const QString& before);

    QString text(QAccessible::Text kind) const override;
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match = QAccessible::AllRelations) const override;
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
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    TLabel* label() const;
    // The name comes from the caption itself, so it changes with it.
    static bool namedByCaption(const TLabel* label);
};
