/*
 * Draws its own face for a push button whose attached menu opens on a press. The title is not
 * painted and serves only as the accessible name. The value shown is separate from the menu's
 * checked entry, so code that handles a choice must also call setValue.
 */
#include "design/controls/StudioFilterMenu.h"

#include "design/controls/StudioChoiceSupport.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QtMath>

namespace quillmere {

using namespace StudioChoiceDrawing;

StudioFilterMenu::StudioFilterMenu(const QString& title, const QString& value, QWidget* parent)
    : QPushButton(parent)
    , m_title(title)
    , m_value(value)
    , m_menu(new QMenu(this))
{
    setAccessibleName(title);
    setAccessibleDescription(value);
    setMenu(m_menu);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A menu of choices opens on the one chosen, so that the arrow keys start from it; the menu
    // is filled as it opens, so the entry is looked for once it is up.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        // The menu is the timer's context object, so the call is dropped if the menu is destroyed
        // first. Without a checked entry that is visible and enabled, no entry is made active.
        QTimer::singleShot(0, m_menu, [menu = m_menu] {
            for (QAction* action : menu->actions())
                if (action->isCheckable() && action->isChecked() && action->isVisible() && action->isEnabled()) {
                    menu->setActiveAction(action);
                    return;
                }
        });
    });
}

void StudioFilterMenu::setValue(const QString& value)
{
    m_value = value;
    setAccessibleDescription(value);
    // The width depends on the value, so the layout has to ask for the size again; a repaint alone
    // would draw the new text in the old width.
    updateGeometry();
    update();
}

QSize StudioFilterMenu::sizeHint() const
{
    const QFont font = controlFont();
    // A value 50.2 wide takes 51 + 1, so the face is 8 + 52 + 8 + 9 + 8 = 85 and the whole button
    // 97 with its 6 on each side.
    const int face = 8 + qCeil(QFontMetricsF(font).horizontalAdvance(m_value)) + 1 + 8 + chevronSize + 8;
    return {6 + face + 6, qMax(30, QFontMetrics(font).height() + 8)};
}

void StudioFilterMenu::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioPalette palette = studioPaletteOf(this);
    painter.setOpacity(isEnabled() && isDown() ? 0.82 : 1.0);
    const auto inputs = studioControlGlass(palette, isEnabled(), studioReduceTransparency(), std::nullopt, true, false);
    paintStudioActionSurface(painter, QRectF(rect()), palette, inputs);
    const QFont font = controlFont();
    painter.setFont(font);
    painter.setPen(isEnabled() ? palette.ink() : palette.disabled());
    const int textWidth = qCeil(QFontMetricsF(font).horizontalAdvance(m_value)) + 1;
    // The same steps as in sizeHint: in that example the text starts at 14 and ends at 66, and the
    // chevron runs from 74 to 83, leaving 8 + 6 at the right.
    const int x = 6 + 8;
    painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_value);
    paintChevron(painter, x + textWidth + 8, rect(), palette);
}

} // namespace quillmere
