#pragma once

#include <QColor>

class QWidget;

// The text colours of a window definition, made readable where the style's
// palette is dark (a dark high-contrast style's): there, black text takes
// the palette's own text colour, and any other that stands out from its
// ground by less than minimumContrast is lightened until it does. Where the
// palette is light, nothing changes.
namespace ReadableColours {

// WCAG 2's least contrast for text.
inline constexpr double minimumContrast = 4.5;

// WCAG 2's contrast ratio of two colours, from 1 to 21.
double contrast(const QColor& a, const QColor& b);
// Dark where white text would stand out from it more than black.
bool isDark(const QColor& ground);
// The colour, mixed towards white until it stands out from a dark ground.
QColor lightened(const QColor& text, const QColor& ground);

// For each control placed directly in area, as the application's palette asks.
void apply(QWidget* area);

}
