/*
 * Makes labels that show a tinted symbol and can be redrawn for another palette. Each label
 * carries its symbol, role and size as dynamic properties, from which paintSymbol() draws both at
 * creation and in repaintSymbols().
 */
#include "app/ui/WindowParts.h"

#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPalette.h"

#include <QApplication>
#include <QLabel>

namespace quillmere {

namespace {

const char* const symbolRoleProperty = "quillmereSymbolRole";
const char* const symbolSizeProperty = "quillmereSymbolSize";

void paintSymbol(QLabel* label, const StudioPalette& palette)
{
    const auto role = static_cast<StudioRole>(label->property(symbolRoleProperty).toInt());
    label->setPixmap(StudioIcons::pixmap(label->property(symbolProperty).toString(), palette.color(role),
                                         label->property(symbolSizeProperty).toInt(), qApp->devicePixelRatio()));
}

} // namespace

QLabel* symbolLabel(const QString& symbol, StudioRole role, int size, int width, const StudioPalette& palette)
{
    // Made without a parent: the caller takes it over, for instance by adding it to a layout.
    auto* label = new QLabel;
    label->setProperty(symbolProperty, symbol);
    label->setProperty(symbolRoleProperty, static_cast<int>(role));
    label->setProperty(symbolSizeProperty, size);
    // Reads the three properties, so they must be set first.
    paintSymbol(label, palette);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void repaintSymbols(QWidget* root, const StudioPalette& palette)
{
    // Searches all levels below root, but not root itself.
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // Labels without a symbol are passed over, or their text would give way to a pixmap.
        if (label->property(symbolProperty).isValid())
            paintSymbol(label, palette);
    }
}

} // namespace quillmere
