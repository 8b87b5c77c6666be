#pragma once
// The round ellipsis button that opens a menu of further actions.

#include "design/controls/StudioIconButton.h"

class QMenu;

namespace quillmere {

// The round ellipsis button that opens a menu of further actions.
class StudioMoreMenu final : public StudioIconButton {
    Q_OBJECT
public:
    // The menu is the caller's to fill; the button owns it.
    StudioMoreMenu(const QString& title, int size, QWidget* parent = nullptr);
    QMenu* actions() const { return m_menu; }

private:
    QMenu* m_menu;
};

} // namespace quillmere
