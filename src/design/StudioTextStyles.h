#pragma once
// The platform text styles the writing controls name (callout, caption, footnote, headline), as
// system-font sizes, and the hook by which a composite control follows the palette around it.

#include "design/StudioPalette.h"

#include <QFont>
#include <QWidget>

class QLabel;

namespace quillmere {

enum class StudioTextStyle { headline, callout, footnote, caption, caption2 };

// The system font at the style's size, with `weight`.
QFont studioTextFont(StudioTextStyle style, QFont::Weight weight = QFont::Normal);

// Sets a label's text colour.
void setStudioTextColor(QWidget* widget, const QColor& color);

// Calls `apply` with the widget's palette whenever it may have changed: when shown and when its
// Qt palette or style changes (studioAppearance sets a Qt palette on the root of the tree).
class StudioPaletteFollower : public QObject {
public:
    using Apply = std::function<void(const StudioPalette&)>;
    static void follow(QWidget* widget, Apply apply);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StudioPaletteFollower(QWidget* widget, Apply apply);
    Apply m_apply;
    bool m_applying = false;
};

} // namespace quillmere
