/*
 * Holds what the choice controls share: measuring and painting an option's label, and preparing a
 * menu for its options. The label's width is worked out by the same rule when it is measured and
 * when it is painted, so the two must be changed together.
 */
#include "design/controls/StudioChoiceSupport.h"

#include "base/UnicodeText.h"

#include "design/controls/StudioLabelStyle.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"

#include <QActionGroup>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QtMath>

namespace quillmere {

namespace Typo = QuillmereTypography;

int graphemeCount(const QString& text) { return int(unicodeText::graphemeCount(text)); }

// At most four options whose labels together stay below 45 graphemes: four labels of 11 make 44
// and pass, one grapheme more does not. An empty list passes with 0.
bool studioShowsButtons(const QVariantList& options, const StudioChoiceLabel& label)
{
    if (options.size() > 4)
        return false;
    int total = 0;
    for (const QVariant& option : options)
        total += graphemeCount(label(option));
    return total < 45;
}

QString studioMenuText(const QString& text)
{
    // A Qt menu takes a single "&" as a mnemonic mark and shows a doubled one as "&", so "R&D" is
    // passed on as "R&&D".
    return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QActionGroup* resetChoiceMenu(QMenu* menu)
{
    menu->clear();
    // clear() removes actions but not the groups, which are children of the menu and would pile up
    // with each rebuild.
    qDeleteAll(menu->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly));
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    return group;
}

QFont StudioChoiceDrawing::controlFont(QFont::Weight weight)
{
    return Typo::interfaceFont(studioControlFontSize, weight);
}

std::optional<StudioImage> StudioChoiceDrawing::iconOf(const StudioChoiceIcon& icon, const QVariant& value)
{
    return icon ? icon(value) : std::nullopt;
}

int StudioChoiceDrawing::choiceLabelWidth(const std::optional<StudioImage>& image, const QString& text, const QFont& font)
{
    // Rounded up with one to spare, so a fractional advance is not cut off: 40.2 gives 41 + 1 =
    // 42.
    const int textWidth = qCeil(QFontMetricsF(font).horizontalAdvance(text)) + 1;
    return image ? optionIconSize + choiceSpacing + textWidth : textWidth;
}

int StudioChoiceDrawing::paintChoiceLabel(QPainter& painter, int x, const QRect& row, const std::optional<StudioImage>& image,
    const QString& text, const StudioPalette& palette, const QFont& font)
{
    if (image) {
        image->paint(painter, QRectF(x, row.center().y() + 0.5 - optionIconSize / 2.0, optionIconSize, optionIconSize),
            palette.icon());
        x += optionIconSize + choiceSpacing;
    }
    painter.setFont(font);
    painter.setPen(palette.ink());
    const int width = qCeil(QFontMetricsF(font).horizontalAdvance(text)) + 1;
    painter.drawText(QRect(x, row.top(), width, row.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    // The x just after the text, from which a caller can place what follows.
    return x + width;
}

void StudioChoiceDrawing::paintChevron(QPainter& painter, qreal x, const QRect& row, const StudioPalette& palette)
{
    StudioIcons::paint(painter, QRectF(x, row.center().y() + 0.5 - chevronSize / 2.0, chevronSize, chevronSize),
        QStringLiteral("chevron.up.chevron.down"), palette.muted(), 3.0);
}

} // namespace quillmere
