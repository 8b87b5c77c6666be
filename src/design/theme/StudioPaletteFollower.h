#pragma once
// The hook by which a composite control follows the palette around it: it calls back with the
// widget's palette whenever that may have changed.

#include "design/theme/StudioPalette.h"

#include <QObject>

#include <functional>

class QWidget;

namespace quillmere {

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
