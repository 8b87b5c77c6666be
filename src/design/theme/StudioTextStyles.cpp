/*
 * Turns a text style into a font based on the application's own, and gives a widget one text
 * colour across its palette. Sizes are in pixels, so they do not scale with the font's point size.
 */
#include "design/theme/StudioTextStyles.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace quillmere {

QFont studioTextFont(StudioTextStyle style, QFont::Weight weight)
{
    QFont font = QApplication::font();
    int size = 13;
    switch (style) {
    // A headline is at least DemiBold: Normal is raised to it, while Bold stays Bold.
    case StudioTextStyle::headline: size = 14; weight = std::max(weight, QFont::DemiBold); break;
    case StudioTextStyle::callout: size = 12; break;
    case StudioTextStyle::footnote: size = 11; break;
    case StudioTextStyle::caption: size = 11; break;
    case StudioTextStyle::caption2: size = 10; break;
    }
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

void setStudioTextColor(QWidget* widget, const QColor& color)
{
    // A counter sets its colour on every keystroke: the same colour, already set, changes nothing.
    const auto isSet = [&](QPalette::ColorRole role) {
        const QPalette& current = widget->palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            // A role that merely resolves to this colour without being set does not count as set,
            // so the colour is still written.
            if (!current.isBrushSet(group, role) || current.color(group, role) != color)
                return false;
        }
        return true;
    };
    if (isSet(QPalette::WindowText) && isSet(QPalette::Text) && isSet(QPalette::ButtonText))
        return;
    // Starting from the widget's current palette keeps its other roles. Each setColor call without
    // a group covers active, inactive and disabled alike.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

} // namespace quillmere
