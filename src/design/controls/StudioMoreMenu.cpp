/*
 * An ellipsis icon button with an empty menu attached, which QPushButton opens when the button is
 * pressed.
 */
#include "design/controls/StudioMoreMenu.h"

#include <QMenu>

namespace quillmere {

StudioMoreMenu::StudioMoreMenu(const QString& title, int size, QWidget* parent)
    : StudioIconButton(QStringLiteral("ellipsis"), size, title, parent)
    , m_menu(new QMenu(this))
{
    setMenu(m_menu);
}

} // namespace quillmere
