/*
 * Follows a theme from its stored name to the colours a widget sees. A setting is read into a
 * theme, "system" is settled by the desktop's colour scheme, and the resulting palette gives a
 * colour for each role or for a project's own hex value. The last test hangs palettes on widgets
 * and reads them back from their descendants. The stored names and colour values are written out
 * here, so a change to either has to be made in both places.
 */
#include "design/theme/StudioPalette.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

using namespace quillmere;

namespace {
// Writes a colour as #AARRGGBB. The alpha is included so that a colour that isn't opaque fails,
// and the upper case matches the tables, as name() gives lower case.
QString hex(const QColor& color)
{
    return color.name(QColor::HexArgb).toUpper();
}
} // namespace

TEST(StudioTheme, RawValuesTitlesAndOrder)
{
    // Both lists run in the order of allStudioThemes, since one index picks the theme, its stored
    // name and its title.
    const QStringList raws{"graphite", "warm-paper", "native-light", "system"};
    const QStringList titles{"Graphite", "Warm Paper", "Native Light", "Match System"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rawValue(allStudioThemes[i]), raws[i]);
        EXPECT_EQ(title(allStudioThemes[i]), titles[i]);
        EXPECT_EQ(fromRaw<StudioTheme>(raws[i]), allStudioThemes[i]);
    }
    // Only the exact stored name is recognised. "Graphite" is a title, and "paper" is the
    // enumerator whose stored name is "warm-paper".
    EXPECT_EQ(fromRaw<StudioTheme>("Graphite"), std::nullopt);
    EXPECT_EQ(fromRaw<StudioTheme>("paper"), std::nullopt);
}

TEST(StudioTheme, PreferenceFallsBackToPaper)
{
    EXPECT_EQ(studioThemeFromPreference(QJsonValue(QJsonValue::Undefined)), StudioTheme::paper);
    EXPECT_EQ(studioThemeFromPreference(QJsonValue()), StudioTheme::paper);
    EXPECT_EQ(studioThemeFromPreference(QJsonValue(3)), StudioTheme::paper);
    EXPECT_EQ(studioThemeFromPreference(QJsonValue(true)), StudioTheme::paper);
    // A valid name inside an array or object is not unpacked; the value itself must be a string.
    EXPECT_EQ(studioThemeFromPreference(QJsonArray{"graphite"}), StudioTheme::paper);
    EXPECT_EQ(studioThemeFromPreference(QJsonObject{{"theme", "graphite"}}), StudioTheme::paper);
    EXPECT_EQ(studioThemeFromPreference(QString()), StudioTheme::paper);
    EXPECT_EQ(studioThemeFromPreference(QStringLiteral("Graphite")), StudioTheme::paper);
    EXPECT_EQ(studioThemeFromPreference(QStringLiteral("Match System")), StudioTheme::paper);
    EXPECT_EQ(studioThemeFromPreference(QStringLiteral("GRAPHITE")), StudioTheme::paper);
    EXPECT_EQ(studioThemeFromPreference(QStringLiteral("graphite")), StudioTheme::graphite);
    EXPECT_EQ(studioThemeFromPreference(QStringLiteral("native-light")), StudioTheme::light);
    EXPECT_EQ(studioThemeFromPreference(QStringLiteral("system")), StudioTheme::system);
}

// The scheme decides only for system, giving graphite in dark and light in light. A theme picked
// by name stays as it is under both.
TEST(StudioTheme, ResolveFollowsTheSchemeOnlyForSystem)
{
    EXPECT_EQ(resolve(StudioTheme::system, ColorScheme::dark), StudioTheme::graphite);
    EXPECT_EQ(resolve(StudioTheme::system, ColorScheme::light), StudioTheme::light);
    for (StudioTheme fixed : {StudioTheme::graphite, StudioTheme::paper, StudioTheme::light}) {
        EXPECT_EQ(resolve(fixed, ColorScheme::dark), fixed);
        EXPECT_EQ(resolve(fixed, ColorScheme::light), fixed);
    }
}

TEST(StudioTheme, WindowPaletteFromTheSetting)
{
    EXPECT_EQ(studioPaletteForSetting(QStringLiteral("system"), ColorScheme::dark).theme, StudioTheme::graphite);
    EXPECT_EQ(studioPaletteForSetting(QStringLiteral("system"), ColorScheme::light).theme, StudioTheme::light);
    EXPECT_EQ(studioPaletteForSetting(QStringLiteral("graphite"), ColorScheme::light).theme, StudioTheme::graphite);
    EXPECT_EQ(studioPaletteForSetting(QStringLiteral("warm-paper"), ColorScheme::dark).theme, StudioTheme::paper);
    // A missing setting falls back to paper, not to system, so a dark desktop doesn't turn it into
    // graphite.
    EXPECT_EQ(studioPaletteForSetting(QJsonValue(), ColorScheme::dark).theme, StudioTheme::paper);
}

TEST(StudioPalette, RolesGiveTheTableValues)
{
    struct Row {
        StudioRole role;
        const char *paper, *graphite, *light;
    };
    const Row rows[] = {
        {StudioRole::ink, "#FF2B2723", "#FFF1F1F3", "#FF1B1D21"},
        {StudioRole::muted, "#FF746B61", "#FFA8AAB0", "#FF6C717A"},
        {StudioRole::disabled, "#FF61574E", "#FFA8AAB0", "#FF606570"},
        {StudioRole::accent, "#FFB9603A", "#FFE4E5EA", "#FF202328"},
        {StudioRole::accentStrong, "#FFA94D28", "#FF61D9E3", "#FF056370"},
        {StudioRole::onAccent, "#FFFFFDF9", "#FF1E1F25", "#FFFFFFFF"},
        {StudioRole::icon, "#FFB9603A", "#FF61D9E3", "#FF056370"},
        {StudioRole::danger, "#FFB44036", "#FFF18D85", "#FFBA413A"},
        {StudioRole::success, "#FF356641", "#FF87C697", "#FF246B45"},
        {StudioRole::canvas, "#FFF5F2EC", "#FF141518", "#FFFAFBFC"},
        {StudioRole::sidebar, "#FFEAE3D9", "#FF101114", "#FFEEF0F3"},
        {StudioRole::paper, "#FFFAF7F1", "#FF191A1E", "#FFFFFFFF"},
        {StudioRole::surface, "#FFFFFDF9", "#FF202125", "#FFFFFFFF"},
        {StudioRole::control, "#FFECE6DC", "#FF18191D", "#FFF0F2F5"},
        {StudioRole::pressed, "#FFE4DACD", "#FF24252B", "#FFE4E7EC"},
        {StudioRole::selection, "#FFE7CDBB", "#FF303139", "#FFDDE1E7"},
        {StudioRole::rule, "#FFDED7CC", "#FF303136", "#FFE0E3E8"},
        {StudioRole::outline, "#FF927969", "#FF767985", "#FF76818F"},
    };
    // A role added without a row here makes the counts differ and stops the test, so no new colour
    // goes unchecked.
    ASSERT_EQ(std::size(rows), size_t(studioRoleCount));
    for (const Row& row : rows) {
        // Names the role in a failure, since the four comparisons look alike for every row.
        SCOPED_TRACE(roleName(row.role).toStdString());
        EXPECT_EQ(hex(StudioPalette{StudioTheme::paper}.color(row.role)), row.paper);
        EXPECT_EQ(hex(StudioPalette{StudioTheme::graphite}.color(row.role)), row.graphite);
        EXPECT_EQ(hex(StudioPalette{StudioTheme::light}.color(row.role)), row.light);
        // `system` never reaches a palette from the window; should it, it reads light.
        EXPECT_EQ(hex(StudioPalette{StudioTheme::system}.color(row.role)), row.light);
    }
    // Some roles share a value within a theme: in light these three are all #FFFFFFFF, and in
    // paper the accent and the icon are both #FFB9603A.
    const StudioPalette light{StudioTheme::light};
    EXPECT_EQ(light.paper(), light.surface());
    EXPECT_EQ(light.surface(), light.onAccent());
    const StudioPalette paper{StudioTheme::paper};
    EXPECT_EQ(paper.accent(), paper.icon());
}

TEST(StudioPalette, ShadeIgnoresTheHighByteAndIsOpaque)
{
    // Graphite picks the middle argument. Its high byte AB is dropped and full alpha put in its
    // place, so 0xAB123456 comes out as #FF123456.
    const QColor color = StudioPalette{StudioTheme::graphite}.shade(0x000000, 0xAB123456, 0xFFFFFF);
    EXPECT_EQ(hex(color), "#FF123456");
    EXPECT_EQ(color.spec(), QColor::Rgb);
}

TEST(StudioPalette, ProjectColour)
{
    for (StudioTheme theme : {StudioTheme::paper, StudioTheme::graphite, StudioTheme::light}) {
        const StudioPalette palette{theme};
        EXPECT_EQ(hex(palette.project("#C4613C")), "#FFC4613C");
        EXPECT_EQ(hex(palette.project("c4613c")), "#FFC4613C");
        // One "#" may lead, and exactly six characters must follow. A plus sign counts as one of
        // the six: "+0a0b0" is read as the number 0a0b0, which padded to six digits is 00A0B0.
        EXPECT_EQ(hex(palette.project("+0a0b0")), "#FF00A0B0");
        // Each of these gives the theme's accent. "##C4613C" still has seven characters once one
        // "#" is taken off, "#C4613" has five, and "-12345" has the right length but a sign that
        // isn't accepted.
        for (const char* bad : {"##C4613C", "#C4613", "C4613C0", "", "#", "GGGGGG", "#12 456", "+", "-12345", "++1234"})
            EXPECT_EQ(palette.project(bad), palette.accent()) << bad;
    }
}

TEST(StudioPalette, EnvironmentDefaultsToPaperAndIsInherited)
{
    QWidget root;
    auto* child = new QWidget(&root);
    auto* grandchild = new QWidget(child);
    // With no palette set on the widget or above it, the answer is paper, and a null widget gets
    // the same.
    EXPECT_EQ(studioPaletteOf(grandchild).theme, StudioTheme::paper);
    EXPECT_EQ(studioPaletteOf(nullptr).theme, StudioTheme::paper);
    setStudioPaletteOf(&root, StudioPalette{StudioTheme::graphite});
    EXPECT_EQ(studioPaletteOf(grandchild).theme, StudioTheme::graphite);
    // The nearest palette on the way up wins: the grandchild now reads light from its parent,
    // while the root keeps graphite.
    setStudioPaletteOf(child, StudioPalette{StudioTheme::light});
    EXPECT_EQ(studioPaletteOf(grandchild).theme, StudioTheme::light);
    EXPECT_EQ(studioPaletteOf(&root).theme, StudioTheme::graphite);
}
