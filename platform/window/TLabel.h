#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// A static text that fills its rectangle with its colour and draws at most
// 255 characters: lines broken at blanks (a word is never split), tabs
// expanded, "&" underlining the next character ("&&" is one "&"), all
// clipped to the rectangle. The text takes the palette's WindowText colour.
class TLabel : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxCaptionLength = 255;

    explicit TLabel(QWidget* parent = nullptr);

    QString caption() const { return m_caption; }
    // Cuts to 255 characters (never inside a surrogate pair). Setting the
    // text the label already holds does nothing at all, not even a repaint.
    void setCaption(const QString& text);
    // The caption as it is drawn: accelerator marks taken out.
    QString shownCaption() const { return shownText(nullptr); }

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment horizontal);

    // With AutoSize on, the label's size follows its one-line text.
    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool on);

    // Own colour; ParentColor on takes the parent's background instead.
    QColor color() const;
    void setColor(const QColor& color);
    bool parentColor() const { return m_parentColor; }
    void setParentColor(bool on);

    bool transparent() const { return m_transparent; }
    void setTransparent(bool on);
    bool showAccelChar() const { return m_showAccelChar; }
    void setShowAccelChar(bool on);
    // WordWrap: whether AutoSize keeps the width and wraps the caption to
    // it. The caption is drawn wrapped at the label's width either way.
    bool autoSizeWraps() const { return m_autoSizeWraps; }
    void setAutoSizeWraps(bool on);

    // The labels whose captions name this one for assistive tools.
    QList<TLabel*> legends() const;
    void setLegends(const QList<TLabel*>& legends);
    // Off keeps assistive tools from announcing each change of the caption
    // (a clock's, say); they still read the current text when asked.
    bool announceChanges() const { return m_announceChanges; }
    void setAnnounceChanges(bool on) { m_announceChanges = on; }

    QSize sizeHint() const override;
    // The distance from one line of text to the next.
    int lineHeight() const;
    // Where the character of shownCaption() at index is drawn; empty for
    // one that is not drawn.
    QRect characterRect(int index) const;

    // One line of the drawn text: a range of the text with its accelerator
    // marks already taken out.
    struct Line {
        int start = 0;
        int length = 0;
        bool operator==(const Line&) const = default;
    };
    using WidthOf = std::function<int(QStringView)>;
    // Breaks at each line feed, and at the blanks before a word that would
    // run past the right edge; a word wider than that stays whole.
    static QList<Line> breakLines(QStringView text, int width, const WidthOf& widthOf);

signals:
    // The caption changed while assistive tools listen; before is what was
    // shown until then.
    void shownCaptionChanged(const QString& before);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void adjustBounds();
    QString shownText(QList<int>* underlined) const;
    int tabStop() const;
    int lineWidth(QStringView line) const;
    int lineLeft(int lineWidth) const;
    void drawFocusFrame(QPainter& painter) const;

    QString m_caption;
    QList<QPointer<TLabel>> m_legends;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    QColor m_color;
    bool m_autoSize = true;
    bool m_parentColor = true;
    bool m_transparent = false;
    bool m_showAccelChar = true;
    bool m_autoSizeWraps = false;
    bool m_announceChanges = true;
};
