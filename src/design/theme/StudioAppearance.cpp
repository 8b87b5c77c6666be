/*
 * Turns a studio palette into Qt palette roles and applies it, with the interface font and the
 * application style, to a widget tree. studioAppearance ties the steps together: it sees that the
 * style is in place, stores the studio palette for the tree and then sets the Qt palette built
 * from it, so painting by Qt role and painting by studio colour agree. Marking inputs is separate:
 * studioInput leaves a dynamic property on the widget, which isStudioInput reads back.
 */
#include "design/theme/StudioAppearance.h"

#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioStyle.h"

#include <QApplication>
#include <QLineEdit>

namespace quillmere {

namespace Typo = QuillmereTypography;

namespace {

constexpr const char* inputProperty = "quillmereStudioInput";

} // namespace

void installStudioStyle()
{
    // The cast gives null when there is no application or one without widgets. A StudioStyle
    // already in place also ends the call, so every root can make it without restyling the
    // application.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || qobject_cast<StudioStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new StudioStyle);
}

QPalette studioQtPalette(const StudioPalette& palette)
{
    QPalette qt;
    // Under paper, fields and buttons get different colours; the other themes use the surface
    // colour for both. Disabled ones take the control colour whatever the theme.
    const QColor input = palette.theme == StudioTheme::paper ? palette.paper() : palette.surface();
    const QColor control = palette.theme == StudioTheme::paper ? palette.control() : palette.surface();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? palette.disabled() : palette.ink();
        qt.setColor(group, QPalette::Window, palette.canvas());
        qt.setColor(group, QPalette::WindowText, text);
        qt.setColor(group, QPalette::Base, disabled ? palette.control() : input);
        qt.setColor(group, QPalette::AlternateBase, palette.control());
        qt.setColor(group, QPalette::Text, text);
        qt.setColor(group, QPalette::PlaceholderText, palette.muted());
        qt.setColor(group, QPalette::Button, disabled ? palette.control() : control);
        qt.setColor(group, QPalette::ButtonText, text);
        qt.setColor(group, QPalette::BrightText, palette.onAccent());
        qt.setColor(group, QPalette::Highlight, palette.selection());
        qt.setColor(group, QPalette::HighlightedText, palette.ink());
        qt.setColor(group, QPalette::ToolTipBase, palette.surface());
        qt.setColor(group, QPalette::ToolTipText, palette.ink());
        qt.setColor(group, QPalette::Link, palette.icon());
        qt.setColor(group, QPalette::LinkVisited, palette.icon());
        qt.setColor(group, QPalette::Light, palette.surface());
        qt.setColor(group, QPalette::Midlight, palette.pressed());
        qt.setColor(group, QPalette::Mid, palette.rule());
        qt.setColor(group, QPalette::Dark, palette.outline());
        qt.setColor(group, QPalette::Shadow, palette.isDark() ? QColor(Qt::black) : palette.outline());
    }
    return qt;
}

void studioAppearance(QWidget* root, const StudioPalette& palette)
{
    installStudioStyle();
    // The environment first: the palette change below repaints the tree, which reads it.
    setStudioPaletteOf(root, palette);
    // Without this attribute, child windows of the root would not inherit the font and palette set
    // next.
    root->setAttribute(Qt::WA_WindowPropagation);
    root->setFont(Typo::interfaceFont(14));
    root->setPalette(studioQtPalette(palette));
    if (root->isWindow())
        root->setAutoFillBackground(true);
}

void studioInput(QWidget* field)
{
    field->setProperty(inputProperty, true);
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->setFrame(true);
        line->setTextMargins(10, 6, 10, 6);
        line->setAttribute(Qt::WA_MacShowFocusRect, false);
    } else {
        field->setContentsMargins(10, 6, 10, 6);
    }
    field->update();
}

bool isStudioInput(const QWidget* widget)
{
    return widget && widget->property(inputProperty).toBool();
}

} // namespace quillmere
