#pragma once

#include <platform/Exception.h>

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

class QScrollArea;

// A top-level window built from a window definition. Its controls live in
// a client area that scrolls when the window is smaller than they need;
// they never move or shrink with the window.
class TForm : public QWidget {
    Q_OBJECT

public:
    enum TPosition { poDesigned, poScreenCenter };

    explicit TForm(QWidget* parent = nullptr);

    QWidget* clientArea() const { return m_clientArea; }

    TPosition position() const { return m_position; }
    void setPosition(TPosition position) { m_position = position; }

    // Width and Height of the window with its frame and caption bar.
    QSize outerSize() const { return m_outerSize; }
    void setOuterSize(const QSize& size);

    int pixelsPerInch() const { return m_pixelsPerInch; }
    void setPixelsPerInch(int pixelsPerInch) { m_pixelsPerInch = pixelsPerInch; }
    int textHeight() const { return m_textHeight; }
    void setTextHeight(int textHeight) { m_textHeight = textHeight; }
    bool scaled() const { return m_scaled; }
    void setScaled(bool on) { m_scaled = on; }
    bool autoScroll() const { return m_autoScroll; }
    void setAutoScroll(bool on);

    // The components in the order of creation, found by name.
    const QList<QObject*>& components() const { return m_components; }
    void insertComponent(QObject* component);
    QObject* findComponent(const QString& name) const;
    // Raises EComponentError when there is no such component of class T.
    template <typename T>
    T* component(const QString& name) const
    {
        T* found = qobject_cast<T*>(findComponent(name));
        if (!found)
            throw EComponentError(QStringLiteral("Component %1 of class %2 not found")
                                      .arg(name, QString::fromLatin1(T::staticMetaObject.className()))
                                      .toStdString());
        return found;
    }

    // The controls that Tab cycles through, first one first.
    const QList<QWidget*>& tabSequence() const { return m_tabSequence; }
    void setTabSequence(const QList<QWidget*>& controls);

    // Makes the scroll range reach the right and bottom edges of the controls.
    void updateScrollRange();

    // Where poScreenCenter puts a window of this outer size.
    static QPoint centredPosition(const QSize& screen, const QSize& window);

    // The text height that the design font measures on a screen of
    // screenPixelsPerInch, from its height there against its design height.
    static int scaledTextHeight(const QFont& designFont, int designTextHeight, int designPixelsPerInch,
                                int screenPixelsPerInch);
    // Scales the window font, and when the text height comes out other than
    // designed, every control's edges and font size with it.
    void applyScaling(int screenPixelsPerInch);

    void setVisible(bool visible) override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeAtFirstShow();
    void fitOuterSize();
    void scaleControls(int numerator, int denominator);

    QScrollArea* m_scrollArea;
    QWidget* m_clientArea;
    QList<QObject*> m_components;
    QList<QWidget*> m_tabSequence;
    TPosition m_position = poDesigned;
    QSize m_outerSize;
    QMargins m_fittedFrame;
    int m_pixelsPerInch = 96;
    int m_textHeight = 16;
    bool m_scaled = true;
    bool m_autoScroll = true;
    bool m_shown = false;
};
