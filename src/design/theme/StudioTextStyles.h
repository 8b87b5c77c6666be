#pragma once
// The platform text styles the writing controls name (callout, caption, footnote, headline), as
// system-font sizes, and the colouring of a label's text.

#include <QColor>
#include <QFont>

class QWidget;

namespace quillmere {

enum class StudioTextStyle { headline, callout, footnote, caption, caption2 };

// The system font at the style's size, with `weight`.
QFont studioTextFont(StudioTextStyle style, QFont::Weight weight = QFont::Normal);

// Sets a label's text colour.
void setStudioTextColor(QWidget* widget, const QColor& color);

} // namespace quillmere
