/*
 * Draws a project's icon in its colour, either as a small widget or straight onto a painter that a
 * caller supplies. Both routes turn the icon key into a symbol name through the same table and end
 * in StudioIcons::paint. The widget looks its symbol and colour up once, when it is built, so a
 * later change to the project or the palette does not reach it.
 */
#include "views/ProjectMark.h"

#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPalette.h"
#include "workspace/RecordKinds.h"

#include <QHash>
#include <QPainter>

namespace quillmere {

ProjectMark::ProjectMark(const WorkspaceRecord& project, int size, const StudioPalette& palette, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol(project[RecordField::icon]))
    , m_color(palette.project(project[RecordField::color]))
    , m_size(size)
{
    // Needs m_size, which the initializer list has set by now: a size of 16 gives a widget of 20
    // by 20.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
}

QString ProjectMark::symbol(const QString& icon)
{
    static const QHash<QString, QString> symbols = {
        {QStringLiteral("folder"), QStringLiteral("folder.fill")},
        {QStringLiteral("studio"), QStringLiteral("paintpalette.fill")},
        {QStringLiteral("ink"), QStringLiteral("drop.fill")},
        {QStringLiteral("book"), QStringLiteral("book.fill")},
        {QStringLiteral("video"), QStringLiteral("video.fill")},
        {QStringLiteral("idea"), QStringLiteral("lightbulb.fill")},
        {QStringLiteral("flask"), QStringLiteral("flask.fill")},
        {QStringLiteral("code"), QStringLiteral("chevron.left.forwardslash.chevron.right")},
        {QStringLiteral("globe"), QStringLiteral("globe")},
        {QStringLiteral("mic"), QStringLiteral("mic.fill")},
        {QStringLiteral("waveform"), QStringLiteral("waveform")},
    };
    return symbols.value(icon, QStringLiteral("circle.fill"));
}

void ProjectMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With a size of 16 in a width of 20 the box starts at 2, which leaves two pixels free on
    // either side.
    const QRectF box((width() - m_size) / 2.0, (height() - m_size) / 2.0, m_size, m_size);
    StudioIcons::paint(painter, box, m_symbol, m_color);
}

void ProjectMark::paint(QPainter& painter, const QRectF& bounds, const WorkspaceRecord& project, int size,
                        const StudioPalette& palette)
{
    // The painter is the caller's, so the restore below puts its render hints back.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(bounds.center().x() - size / 2.0, bounds.center().y() - size / 2.0, size, size);
    StudioIcons::paint(painter, box, symbol(project[RecordField::icon]), palette.project(project[RecordField::color]));
    painter.restore();
}

} // namespace quillmere
