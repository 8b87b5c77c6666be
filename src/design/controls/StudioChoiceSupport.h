#pragma once
// What the choice controls share: how an option is labelled and iconed, when a titled choice
// shows buttons, menu text, and the drawing of an option's label and the pull-down chevron.
// Values are QVariants compared by equality.

#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"

#include <QFont>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QActionGroup;
class QMenu;
class QPainter;
class QRect;

namespace quillmere {

using StudioChoiceLabel = std::function<QString(const QVariant&)>;
using StudioChoiceIcon = std::function<std::optional<StudioImage>(const QVariant&)>;

// User-perceived characters: an emoji or a letter with combining marks counts as one.
int graphemeCount(const QString& text);
// A labeled choice shows buttons for at most 4 options whose labels total fewer than 45 characters.
bool studioShowsButtons(const QVariantList& options, const StudioChoiceLabel& label);

// A menu item's text shown as written: a "&" in it would otherwise mark a keyboard mnemonic.
QString studioMenuText(const QString& text);

// Empties a choice menu for refilling and gives it a fresh exclusive group for its items; the
// group of the previous filling goes with its items.
QActionGroup* resetChoiceMenu(QMenu* menu);

// The drawing the choice controls share.
namespace StudioChoiceDrawing {

inline constexpr int chevronSize = 9;
inline constexpr int choiceSpacing = 7;
inline constexpr int optionIconSize = 14;
inline constexpr int checkmarkSize = 11;

// The control font (13 points) in `weight`.
QFont controlFont(QFont::Weight weight = QFont::Normal);
// The option's icon, none without an icon function.
std::optional<StudioImage> iconOf(const StudioChoiceIcon& icon, const QVariant& value);
// The choice label: the option's icon (when it has one) and its text, 7 points apart.
int choiceLabelWidth(const std::optional<StudioImage>& image, const QString& text, const QFont& font);
// Draws the choice label from `x` in `row`; returns where it ends.
int paintChoiceLabel(QPainter& painter, int x, const QRect& row, const std::optional<StudioImage>& image,
    const QString& text, const StudioPalette& palette, const QFont& font);
// The up-and-down chevron of a pull-down, from `x`, centred in `row`.
void paintChevron(QPainter& painter, qreal x, const QRect& row, const StudioPalette& palette);

} // namespace StudioChoiceDrawing

} // namespace quillmere
