/*
 * Lifts the text of labels, memos and buttons off their background when the application's palette
 * is dark. apply finds, for a direct child of one of these kinds, the palette role of its text and
 * the colour behind it, and writes back a palette where the text is black or too faint. Nothing is
 * remembered between calls, so a colour set after apply stays as set until apply runs again.
 */
#include "ReadableColours.h"

#include "TButton.h"
#include "TLabel.h"
#include "TMemo.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

double channel(double value) { return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); }

double luminance(const QColor& colour)
{
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

struct Painted {
    QPalette::ColorRole text;
    QColor ground;
};

// The role a control draws its text in, and what it draws it on.
std::optional<Painted> paintedText(const QWidget* control)
{
    if (const auto* label = qobject_cast<const TLabel*>(control))
        return Painted{QPalette::WindowText, label->color()};
    if (qobject_cast<const TMemo*>(control))
        return Painted{QPalette::Text, control->palette().color(QPalette::Base)};
    if (qobject_cast<const TButton*>(control))
        return Painted{QPalette::ButtonText, control->palette().color(QPalette::Button)};
    return std::nullopt;
}

}

namespace ReadableColours {

double contrast(const QColor& a, const QColor& b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The two ratios are equal at a luminance of about 0.18, so a mid grey can already count as light.
bool isDark(const QColor& ground) { return contrast(ground, Qt::white) > contrast(ground, Qt::black); }

QColor lightened(const QColor& text, const QColor& ground)
{
    constexpr int steps = 20;
    for (int step = 0; step < steps; ++step) {
        // Step 0 tries the colour unchanged and step 19 stops at 95% white; pure white is the
        // fallback. At a share of 0.5 a channel of 0.2 becomes 0.6.
        const double share = double(step) / steps;
        const auto mixed = [&](double value) { return value + (1.0 - value) * share; };
        const QColor candidate =
            QColor::fromRgbF(float(mixed(text.redF())), float(mixed(text.greenF())), float(mixed(text.blueF())));
        if (contrast(candidate, ground) >= minimumContrast)
            return candidate;
    }
    return Qt::white;
}

void apply(QWidget* area)
{
    const QPalette system = QApplication::palette();
    if (!isDark(system.color(QPalette::Window)))
        return;
    for (QWidget* control : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const std::optional<Painted> painted = paintedText(control);
        if (!painted)
            continue;
        QPalette palette = control->palette();
        const QColor given = palette.color(painted->text);
        // Black is replaced whatever its contrast, so it is tested before the ratio.
        if (given == QColor(Qt::black))
            palette.setColor(painted->text, system.color(painted->text));
        else if (contrast(given, painted->ground) < minimumContrast)
            palette.setColor(painted->text, lightened(given, painted->ground));
        // Setting a palette sends a change event, so an unchanged one is not set.
        if (palette != control->palette())
            control->setPalette(palette);
    }
}

}
