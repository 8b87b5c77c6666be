/*
 * Copies the record's icon and colour once, at construction, and paints from those copies, so a
 * later change to the project shows only in a newly made mark.
 */
#include "app/ui/ProjectMark.h"

#include "design/StudioIcons.h"

#include <QPainter>

namespace quillmere {

ProjectMark::ProjectMark(const WorkspaceRecord& project, int size, const StudioPalette& palette, QWidget* parent)
    : QWidget(parent)
    , m_symbol(project[QStringLiteral("icon")])
    , m_color(palette.project(project[QStringLiteral("color")]))
    , m_size(size)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
}

void ProjectMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the drawing square: at size 16 the widget is 20 wide and the square starts at 2.
    const QRectF box((width() - m_size) / 2.0, (height() - m_size) / 2.0, m_size, m_size);
    if (!m_symbol.isEmpty() && StudioIcons::isAvailable(m_symbol)) {
        StudioIcons::paint(painter, box, m_symbol, m_color);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    // A diameter, halved below because drawEllipse takes radii.
    const qreal dot = m_size * 0.62;
    painter.drawEllipse(box.center(), dot / 2, dot / 2);
}

} // namespace quillmere
