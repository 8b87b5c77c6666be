/*
 * Stacks a wrapping title over an optional subtitle, and shortens the title when a line limit is
 * set. The full title stays in m_text and in the accessible name, whatever the label shows. The
 * constructor and both setters end in fitTitle, which records the width it measured with, so
 * setTitle can tell whether the same text needs fitting again.
 */
#include "design/controls/PageHeading.h"

#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioTextStyles.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere {

PageHeading::PageHeading(const QString& title, const std::optional<QString>& subtitle, qreal titleSize, QWidget* parent)
    : QWidget(parent)
    , m_text(title)
{
    setObjectName(QStringLiteral("pageHeading"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("pageHeading.title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont font = QuillmereTypography::titleFont(titleSize);
    // Tracking in pixels, tighter as the size grows: 35 gives -1, 70 gives -2.
    font.setLetterSpacing(QFont::AbsoluteSpacing, -titleSize / 35.0);
    m_title->setFont(font);
    m_title->setAccessibleName(title);
    m_title->setAccessibleDescription(QStringLiteral("Heading"));
    layout->addWidget(m_title);
    if (subtitle) {
        m_subtitle = new QLabel(*subtitle);
        m_subtitle->setObjectName(QStringLiteral("pageHeading.subtitle"));
        m_subtitle->setTextFormat(Qt::PlainText);
        m_subtitle->setWordWrap(true);
        m_subtitle->setFont(QuillmereTypography::interfaceFont(14));
        layout->addWidget(m_subtitle);
        // m_subtitle must be set before this call, as the callback reads the member and may run
        // straight away.
        StudioPaletteFollower::follow(m_subtitle, [this](const StudioPalette& palette) { setStudioTextColor(m_subtitle, palette.muted()); });
    }
    fitTitle();
}

void PageHeading::setTitle(const QString& title)
{
    // The same title at the width it was fitted to is neither measured nor announced again.
    if (title == m_text && m_title->width() == m_fittedWidth)
        return;
    m_text = title;
    m_title->setAccessibleName(title);
    fitTitle();
}

void PageHeading::setMaximumTitleLines(int lines)
{
    m_maximumLines = lines;
    fitTitle();
}

void PageHeading::fitTitle()
{
    m_fittedWidth = m_title->width();
    // Zero, the default, or less means no limit: the whole title is shown and wraps freely.
    if (m_maximumLines <= 0) {
        m_title->setText(m_text);
        return;
    }
    // Wide enough for the lines allowed, at the width the label has or would like.
    const QFontMetrics metrics(m_title->font());
    // A label narrower than 240 is measured as 240, so a title set while the label is still tiny
    // is not cut to almost nothing.
    const int width = qMax(m_fittedWidth, 240);
    const int room = width * m_maximumLines;
    // At width 300 with two lines, room is 600: a longer title is elided to 525. The quarter line
    // held back allows for the space word wrap leaves at line ends.
    m_title->setText(metrics.horizontalAdvance(m_text) <= room ? m_text : metrics.elidedText(m_text, Qt::ElideRight, room - width / 4));
}

} // namespace quillmere
