/*
 * Turns an image path into a rounded pixmap sized for the label. The label starts hidden, and each
 * new path either replaces the picture and shows it or clears and hides the label.
 */
#include "ideas/ui/IdeaImagePreview.h"

#include "writing/DevelopIdeaArtwork.h"

#include <QPainter>
#include <QPainterPath>

namespace quillmere::ideas {

namespace {

constexpr int previewMaximumHeight = 300;
constexpr qreal cornerRadius = 10;

} // namespace

IdeaImagePreview::IdeaImagePreview(int maximumWidth, QWidget* parent)
    : QLabel(parent)
    , m_maximumWidth(maximumWidth)
{
    setObjectName(QStringLiteral("idea.image.preview"));
    setAccessibleName(QStringLiteral("Post idea image"));
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hide();
}

void IdeaImagePreview::setPath(const std::optional<QString>& path)
{
    // Dropped first, so a path without a readable preview leaves no earlier image for hasPreview()
    // to report.
    m_image = {};
    if (path) {
        const std::optional<QByteArray> bytes = IdeaArtwork::preview(*path);
        if (bytes)
            m_image.loadFromData(*bytes, "JPEG");
    }
    if (m_image.isNull()) {
        clear();
        hide();
        return;
    }
    // Scales up as well as down: in a 420 by 300 frame, 1600 by 1200 becomes 400 by 300, and 210
    // by 100 becomes 420 by 200.
    const QSize fitted = m_image.size().scaled(QSize(m_maximumWidth, previewMaximumHeight), Qt::KeepAspectRatio);
    const qreal ratio = devicePixelRatioF();
    QImage rounded((fitted * ratio), QImage::Format_ARGB32_Premultiplied);
    rounded.setDevicePixelRatio(ratio);
    rounded.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image it draws on is converted to a pixmap.
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(fitted)), cornerRadius, cornerRadius);
        painter.setClipPath(clip);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(fitted)), m_image);
    }
    setPixmap(QPixmap::fromImage(rounded));
    setFixedSize(fitted);
    show();
}

} // namespace quillmere::ideas
