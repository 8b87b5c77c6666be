/*
 * Builds one label of each kind from the same markup, puts them all under one root widget and
 * checks them again in each theme. A table holds the expected values, so one loop covers format,
 * font, wrapping, colour and selection. The appearance is set on the root alone, after the labels
 * have joined its layout, so a theme's colours have to reach them from there. The second test
 * takes the same path with a symbol and looks for the colour among the drawn pixels.
 */
#include "design/controls/StudioLabels.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioAppearance.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include <optional>

using namespace quillmere;

// Each maker shows outside text as written, in the font, wrapping and colour asked for, and its
// colour follows a change of theme.
TEST(StudioLabels, MakersSetTheFormatFontWrappingAndColourAsked)
{
    // Holds a tag, an entity and a link, which Qt's automatic text format would take for rich
    // text. As plain text all of it shows as typed.
    const QString markup = QStringLiteral("<b>Not bold</b> &amp; <a href=\"https://example.com\">no link</a>");
    const QFont font = QuillmereTypography::interfaceFont(13, QFont::DemiBold);
    const QFont caption = studioTextFont(StudioTextStyle::caption);
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    struct Case {
        const char* name;
        QLabel* label;
        bool wraps;
        // Empty where the maker was given no font; the label must then carry none of its own.
        std::optional<QFont> font;
        QPalette::ColorRole role;
        // Empty where no studio role was asked for; the palette role above is then the only colour
        // check.
        std::optional<StudioRole> colour;
        bool selectable;
    };
    const auto words = StudioTextWrap::words;
    const Case cases[] = {
        {"text", studioTextLabel(markup), false, std::nullopt, QPalette::WindowText, std::nullopt, false},
        {"text in a font, wrapped", studioTextLabel(markup, font, words), true, font, QPalette::WindowText, std::nullopt, false},
        {"text in a style", studioTextLabel(markup, StudioTextStyle::caption), false, caption, QPalette::WindowText, std::nullopt, false},
        {"secondary, wrapped", studioSecondaryLabel(markup, {}, words), true, std::nullopt, QPalette::PlaceholderText, std::nullopt, false},
        {"secondary in a font", studioSecondaryLabel(markup, font), false, font, QPalette::PlaceholderText, std::nullopt, false},
        {"muted", studioMutedLabel(markup, StudioTextStyle::caption), false, caption, QPalette::WindowText, StudioRole::muted, false},
        {"danger, wrapped", studioColoredLabel(markup, font, StudioRole::danger, words), true, font, QPalette::WindowText, StudioRole::danger, false},
        {"selectable", studioSelectableLabel(markup, font), true, font, QPalette::WindowText, std::nullopt, true},
    };
    // Adding a label to the layout makes it a child of root, which puts it under the root's
    // appearance and deletes it with the root.
    for (const Case& each : cases)
        layout->addWidget(each.label);
    // The same labels go through both themes in turn, so a colour kept from the first pass fails
    // in the second.
    for (const StudioTheme theme : {StudioTheme::light, StudioTheme::graphite}) {
        const StudioPalette palette{theme};
        studioAppearance(&root, palette);
        for (const Case& each : cases) {
            SCOPED_TRACE(each.name);
            EXPECT_EQ(each.label->textFormat(), Qt::PlainText);
            EXPECT_EQ(each.label->text(), markup);
            EXPECT_EQ(each.label->wordWrap(), each.wraps);
            // Qt sets this attribute on a widget given a font of its own, which tells such a label
            // from one that merely inherits.
            EXPECT_EQ(each.label->testAttribute(Qt::WA_SetFont), each.font.has_value());
            if (each.font) {
                EXPECT_EQ(each.label->font().pixelSize(), each.font->pixelSize());
                EXPECT_EQ(each.label->font().weight(), each.font->weight());
            }
            EXPECT_EQ(each.label->foregroundRole(), each.role);
            if (each.colour)
                EXPECT_EQ(each.label->palette().color(QPalette::WindowText), palette.color(*each.colour));
            EXPECT_EQ(bool(each.label->textInteractionFlags() & Qt::TextSelectableByKeyboard), each.selectable);
        }
    }
}

// An empty state's symbol is drawn at its size in the muted colour of the theme it shows in.
TEST(StudioLabels, ASymbolIsDrawnMutedInTheThemeAround)
{
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    QLabel* symbol = studioSymbolLabel(QStringLiteral("trash"), 40);
    layout->addWidget(symbol);
    for (const StudioTheme theme : {StudioTheme::light, StudioTheme::graphite}) {
        const StudioPalette palette{theme};
        studioAppearance(&root, palette);
        // Fetched again on each pass, because a pixmap taken before the change would still hold
        // the old colour.
        const QPixmap drawn = symbol->pixmap();
        ASSERT_FALSE(drawn.isNull());
        // The size is in logical pixels: on a screen with ratio 2 the pixmap is 80 by 80 and this
        // still gives 40 by 40.
        EXPECT_EQ(drawn.deviceIndependentSize(), QSizeF(40, 40));
        const QImage image = drawn.toImage().convertToFormat(QImage::Format_ARGB32);
        bool inMuted = false;
        // Stops at the first match. Smoothed edges blend with the background, so one fully opaque
        // muted pixel is enough.
        for (int y = 0; y < image.height() && !inMuted; ++y) {
            for (int x = 0; x < image.width() && !inMuted; ++x)
                inMuted = image.pixel(x, y) == palette.muted().rgba();
        }
        EXPECT_TRUE(inMuted) << "no pixel in the muted colour of theme " << int(theme);
    }
}
