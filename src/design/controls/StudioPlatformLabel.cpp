/*
 * Shows a platform's mark beside its title with the shared label measure and painting, but passes
 * its own icon callback so that PlatformMark draws the icon. The name selects the mark and the
 * fallback symbol, while the title is the text shown and read out.
 */
#include "design/controls/StudioPlatformLabel.h"

#include "design/controls/StudioLabelStyle.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/PlatformMark.h"

#include <QFontMetrics>
#include <QPainter>

namespace quillmere {

StudioPlatformLabel::StudioPlatformLabel(const QString& name, const QString& title, qreal iconOffset, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_title(title)
    , m_iconOffset(iconOffset)
{
    setAccessibleName(title);
}

void StudioPlatformLabel::setName(const QString& name)
{
    m_name = name;
    // A repaint is enough: the mark's square is the same size for every name, so the size hint
    // does not change.
    update();
}

void StudioPlatformLabel::setTitle(const QString& title)
{
    m_title = title;
    setAccessibleName(title);
    updateGeometry();
    update();
}

QString StudioPlatformLabel::fallback() const
{
    // Exactly "news": other spellings get the link symbol.
    return m_name == QLatin1String("news") ? QStringLiteral("newspaper") : QStringLiteral("link");
}

QSize StudioPlatformLabel::sizeHint() const
{
    // Measuring only asks whether there is an image, not which one, so a placeholder symbol
    // reserves the icon's 14 pixels and the spacing of 8.
    return {studioLabelWidth(StudioImage::symbol({}), m_title, font()),
        qMax(studioLabelIconSize, QFontMetrics(font()).height())};
}

void StudioPlatformLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioLabelColors colors = studioIconLabelColors(studioPaletteOf(this), false, false);
    const QString name = m_name;
    const QString fallbackSymbol = fallback();
    const qreal offset = m_iconOffset;
    // Capturing by reference is sound because the callback is used only during this call.
    paintStudioLabelWith(painter, rect(),
        [&](QPainter& p, const QRectF& r, const QColor& c) {
            // The offset moves the mark alone, downwards when positive; the title stays centred.
            PlatformMark::paint(p, r.translated(0, offset), name, fallbackSymbol, c);
        },
        m_title, colors, font());
}

} // namespace quillmere
