#include "settings/ui/BrandMarks.h"

#include "design/controls/StudioLabels.h"
#include "design/controls/StudioLinks.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioSurfaces.h"
#include "settings/ui/SupportParts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace quillmere::settings {

namespace {
// The pill's insets and parts.
constexpr int pillLeading = 10;
constexpr int pillTrailing = 16;
constexpr int pillVertical = 9;
constexpr int pillSpacing = 8;
constexpr int logoSize = 22;
constexpr qreal logoRadius = 6;
constexpr int arrowSize = 10;

QFont pillFont()
{
    return QuillmereTypography::interfaceFont(13, QFont::DemiBold);
}

const QString pillText = QStringLiteral("A Dunmarrow Product");
} // namespace

BrandIconShadow brandIconShadow(const StudioPalette& palette)
{
    if (palette.theme == StudioTheme::graphite)
        return {withOpacity(Qt::white, 0.14), 10, QPointF(0, 0)};
    return {withOpacity(Qt::black, 0.18), 8, QPointF(0, 4)};
}

QuillmereBrandIcon::QuillmereBrandIcon(int width, int height, qreal radius, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
{
    setFixedSize(width, height);
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
    // The widget owns its effect and holds one at a time: installing another would delete this one
    // and leave the pointer captured below dangling.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    setGraphicsEffect(shadow);
    StudioPaletteFollower::follow(this, [shadow](const StudioPalette& palette) {
        const BrandIconShadow look = brandIconShadow(palette);
        shadow->setColor(look.color);
        shadow->setBlurRadius(look.blurRadius);
        shadow->setOffset(look.offset);
    });
}

QIcon QuillmereBrandIcon::icon() const
{
    // A widget's window icon is its window's, and the application's when the window has none.
    return windowIcon();
}

void QuillmereBrandIcon::paintEvent(QPaintEvent*)
{
    const QIcon shown = icon();
    if (shown.isNull())
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // At least 256 pixels a side are asked for, so a 64 x 64 tile at ratio 2 requests 256 rather
    // than 128. The icon may still return a smaller pixmap, so the scaling below starts from the
    // pixmap's own size.
    const QPixmap source = shown.pixmap(pixels.expandedTo(QSize(256, 256)));
    if (source.isNull())
        return;
    // Filled: scaled until both sides cover the frame, centred, the overflow cut off.
    const QSizeF fill = QSizeF(source.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    // A 256 x 256 pixmap in a 60 x 40 frame is scaled to 60 x 60 and placed at y = -10, losing 10
    // at the top and 10 at the bottom.
    const QRectF target((width() - fill.width()) / 2, (height() - fill.height()) / 2, fill.width(), fill.height());
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipPath(studioRoundedRect(QRectF(rect()), m_radius));
    painter.drawPixmap(target, source, QRectF(source.rect()));
}

QUrl DunmarrowProductPill::website()
{
    return QUrl(QStringLiteral("https://dunmarrow.com/"));
}

DunmarrowProductPill::DunmarrowProductPill(const QString& logoFile, QWidget* parent)
    : QAbstractButton(parent)
{
    QImageReader reader(logoFile);
    m_logo = reader.read();
    setText(pillText);
    setAccessibleName(pillText);
    setToolTip(QStringLiteral("Visit Dunmarrow at dunmarrow.com (opens in your browser)"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(pillFont());
    connect(this, &QAbstractButton::clicked, this, [] { StudioLinks::open(website()); });
}

QSize DunmarrowProductPill::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Without a logo this is the text's width plus 44; a logo adds 30. A font 16 high gives a
    // height of 34 without a logo and 40 with one, since the logo's 22 then sets the content
    // height.
    int width = pillLeading + metrics.horizontalAdvance(text()) + pillSpacing + arrowSize + pillTrailing;
    int content = qMax(metrics.height(), arrowSize);
    if (hasLogo()) {
        width += logoSize + pillSpacing;
        content = qMax(content, logoSize);
    }
    return {width, content + 2 * pillVertical};
}

void DunmarrowProductPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setOpacity(isDown() ? 0.82 : 1.0);
    const QRectF bounds(rect());
    painter.fillPath(studioCapsule(bounds), Qt::black);
    // The outline sits inside the edge.
    painter.setPen(QPen(withOpacity(Qt::white, 0.14), 1));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so moving the path in by half its width keeps the whole stroke
    // visible; on the bounds themselves the outer half would be cut off.
    painter.drawPath(studioCapsule(bounds.adjusted(0.5, 0.5, -0.5, -0.5)));

    qreal x = pillLeading;
    const qreal middle = bounds.height() / 2;
    if (hasLogo()) {
        const QRectF logo(x, middle - logoSize / 2.0, logoSize, logoSize);
        const QSizeF fit = QSizeF(m_logo.size()).scaled(logo.size(), Qt::KeepAspectRatio);
        const QRectF placed(logo.center().x() - fit.width() / 2, logo.center().y() - fit.height() / 2, fit.width(), fit.height());
        // The clip lasts until restore; left in place it would also cut away the text and the
        // arrow, which lie outside the logo's square.
        painter.save();
        painter.setClipPath(studioRoundedRect(logo, logoRadius));
        painter.drawImage(placed, m_logo);
        painter.restore();
        x += logoSize + pillSpacing;
    }
    const QFontMetrics metrics(font());
    painter.setFont(font());
    painter.setPen(Qt::white);
    const qreal textWidth = metrics.horizontalAdvance(text());
    // The box is 1 wider than the measured advance, which is a rounded whole number, so a lost
    // fraction does not clip the last letter. The arrow's position still uses the plain width that
    // sizeHint counted.
    painter.drawText(QRectF(x, 0, textWidth + 1, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    x += textWidth + pillSpacing;
    StudioIcons::paint(painter, QRectF(x, middle - arrowSize / 2.0, arrowSize, arrowSize), QStringLiteral("arrow.up.right"), Qt::white, 2.4);
}

QLabel* quillmereCopyright()
{
    auto* label = studioColoredLabel(QStringLiteral("© 2026 Dunmarrow. All rights reserved."),
                                     QuillmereTypography::interfaceFont(12), StudioRole::muted);
    label->setObjectName(QStringLiteral("quillmereCopyright"));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

} // namespace quillmere::settings
