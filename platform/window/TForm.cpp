#include "TForm.h"

#include <QAccessibleWidget>
#include <QRawFont>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// value * numerator / denominator, rounded half away from zero.
int mulDiv(int value, int numerator, int denominator)
{
    return int(std::lround(double(value) * numerator / denominator));
}

qreal lineHeight(QRawFont& font, qreal pixelSize)
{
    font.setPixelSize(pixelSize);
    return font.ascent() + font.descent();
}

// Qt would take the window for a plain widget, a filler; it is a frame.
QAccessibleInterface* windowAccessible(const QString& className, QObject* object)
{
    if (className != u"TForm" || !object || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

}

TForm::TForm(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_scrollArea(new QScrollArea(this))
    , m_clientArea(new QWidget)
    , m_outerSize(size())
{
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setWidgetResizable(true);
    m_clientArea->setAutoFillBackground(true);
    m_scrollArea->setWidget(m_clientArea);
    static const bool accessible = (QAccessible::installFactory(windowAccessible), true);
    Q_UNUSED(accessible);
    // The window's colour is the system's button face.
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, windowPalette.color(QPalette::Button));
    setPalette(windowPalette);
}

void TForm::setOuterSize(const QSize& size)
{
    m_outerSize = size;
    const QSize frame(m_fittedFrame.left() + m_fittedFrame.right(), m_fittedFrame.top() + m_fittedFrame.bottom());
    resize((size - frame).expandedTo(QSize(0, 0)));
}

void TForm::setAutoScroll(bool on)
{
    m_autoScroll = on;
    const Qt::ScrollBarPolicy policy = on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    m_scrollArea->setHorizontalScrollBarPolicy(policy);
    m_scrollArea->setVerticalScrollBarPolicy(policy);
}

void TForm::insertComponent(QObject* component) { m_components.append(component); }

QObject* TForm::findComponent(const QString& name) const
{
    const auto found = std::find_if(m_components.cbegin(), m_components.cend(),
                                    [&](const QObject* component) { return component->objectName() == name; });
    return found == m_components.cend() ? nullptr : *found;
}

void TForm::setTabSequence(const QList<QWidget*>& controls)
{
    m_tabSequence = controls;
    for (qsizetype i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1], controls[i]);
}

void TForm::updateScrollRange()
{
    QSize extent(0, 0);
    for (const QWidget* control : m_clientArea->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        extent = extent.expandedTo(QSize(control->x() + control->width(), control->y() + control->height()));
    m_clientArea->setMinimumSize(extent);
}

QPoint TForm::centredPosition(const QSize& screen, const QSize& window)
{
    return {std::max(0, (screen.width() - window.width()) / 2), std::max(0, (screen.height() - window.height()) / 2)};
}

int TForm::scaledTextHeight(const QFont& designFont, int designTextHeight, int designPixelsPerInch,
                            int screenPixelsPerInch)
{
    if (screenPixelsPerInch == designPixelsPerInch)
        return designTextHeight;
    QRawFont raw = QRawFont::fromFont(designFont);
    const qreal designSize =
        designFont.pixelSize() > 0 ? designFont.pixelSize() : designFont.pointSizeF() * designPixelsPerInch / 72.0;
    if (!raw.isValid() || designSize <= 0)
        return mulDiv(designTextHeight, screenPixelsPerInch, designPixelsPerInch);
    // Measured at the exact scaled size: rounding the size first would let
    // hinting steps, not the screen, decide the scale.
    const qreal atDesign = lineHeight(raw, designSize);
    const qreal atScreen = lineHeight(raw, designSize * screenPixelsPerInch / designPixelsPerInch);
    return int(std::lround(designTextHeight * atScreen / atDesign));
}

void TForm::applyScaling(int screenPixelsPerInch)
{
    if (!m_scaled || screenPixelsPerInch <= 0 || screenPixelsPerInch == m_pixelsPerInch)
        return;
    const int textHeight = scaledTextHeight(font(), m_textHeight, m_pixelsPerInch, screenPixelsPerInch);
    // A size in points follows the screen by itself.
    if (font().pixelSize() > 0) {
        QFont windowFont = font();
        windowFont.setPixelSize(std::max(1, mulDiv(windowFont.pixelSize(), screenPixelsPerInch, m_pixelsPerInch)));
        setFont(windowFont);
    }
    if (textHeight != m_textHeight)
        scaleControls(textHeight, m_textHeight);
    m_pixelsPerInch = screenPixelsPerInch;
    m_textHeight = textHeight;
    updateScrollRange();
}

void TForm::scaleControls(int numerator, int denominator)
{
    for (QWidget* control : m_clientArea->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QRect bounds = control->geometry();
        const int left = mulDiv(bounds.x(), numerator, denominator);
        const int top = mulDiv(bounds.y(), numerator, denominator);
        control->setGeometry(left, top, mulDiv(bounds.x() + bounds.width(), numerator, denominator) - left,
                             mulDiv(bounds.y() + bounds.height(), numerator, denominator) - top);
        // After the bounds, so that a label sized by its text ends sized by it.
        QFont font = control->font();
        if (font.pixelSize() > 0) {
            font.setPixelSize(std::max(1, mulDiv(font.pixelSize(), numerator, denominator)));
            control->setFont(font);
        }
    }
}

void TForm::setVisible(bool visible)
{
    const bool first = visible && !m_shown;
    if (first) {
        m_shown = true;
        placeAtFirstShow();
    }
    QWidget::setVisible(visible);
    // Without a window manager nothing else would give it the keyboard.
    if (first)
        activateWindow();
}

bool TForm::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (!focusWidget() && !m_tabSequence.isEmpty())
            m_tabSequence.first()->setFocus(Qt::ActiveWindowFocusReason);
        break;
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize: fitOuterSize(); break;
    default: break;
    }
    return QWidget::event(event);
}

void TForm::resizeEvent(QResizeEvent* event)
{
    m_scrollArea->setGeometry(rect());
    QWidget::resizeEvent(event);
}

// Whatever show state was asked for, the window comes up normal.
void TForm::placeAtFirstShow()
{
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    if (m_position != poScreenCenter)
        return;
    const QRect screenArea = screen()->geometry();
    move(screenArea.topLeft() + centredPosition(screenArea.size(), m_outerSize));
    m_position = poDesigned;
}

// Qt sizes a window without its frame, and the frame is known only once a
// window manager has put one around it; then the outer size is made good,
// once. Later changes of the frame (a maximized window loses its borders)
// belong to the window manager's own sizing, which restores what it saved.
void TForm::fitOuterSize()
{
    if (!m_fittedFrame.isNull() || !isVisible() || !windowHandle()
        || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull())
        return;
    m_fittedFrame = frame;
    resize((size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom())).expandedTo(QSize(0, 0)));
}
