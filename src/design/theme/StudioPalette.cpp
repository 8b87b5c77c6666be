/*
 * Turns the stored theme setting into a fixed theme and answers colours from one table of roles by
 * theme. A setting is parsed, resolved against the desktop's colour scheme and wrapped in a
 * palette. A widget carries its palette as a dynamic property holding the theme's raw value, which
 * studioPaletteOf finds by walking up the parents. The colour table and the role names are indexed
 * by the role's number, so both must keep the order of StudioRole.
 */
#include "design/theme/StudioPalette.h"

#include <QVariant>
#include <QWidget>

namespace quillmere {

namespace {

struct RoleValues {
    std::uint32_t paper, graphite, light;
};

constexpr std::array<RoleValues, studioRoleCount> roleTable{{
    {0x2B2723, 0xF1F1F3, 0x1B1D21}, // ink
    {0x746B61, 0xA8AAB0, 0x6C717A}, // muted
    {0x61574E, 0xA8AAB0, 0x606570}, // disabled
    {0xB9603A, 0xE4E5EA, 0x202328}, // accent
    {0xA94D28, 0x61D9E3, 0x056370}, // accentStrong
    {0xFFFDF9, 0x1E1F25, 0xFFFFFF}, // onAccent
    {0xB9603A, 0x61D9E3, 0x056370}, // icon
    {0xB44036, 0xF18D85, 0xBA413A}, // danger
    {0x356641, 0x87C697, 0x246B45}, // success
    {0xF5F2EC, 0x141518, 0xFAFBFC}, // canvas
    {0xEAE3D9, 0x101114, 0xEEF0F3}, // sidebar
    {0xFAF7F1, 0x191A1E, 0xFFFFFF}, // paper
    {0xFFFDF9, 0x202125, 0xFFFFFF}, // surface
    {0xECE6DC, 0x18191D, 0xF0F2F5}, // control
    {0xE4DACD, 0x24252B, 0xE4E7EC}, // pressed
    {0xE7CDBB, 0x303139, 0xDDE1E7}, // selection
    {0xDED7CC, 0x303136, 0xE0E3E8}, // rule
    {0x927969, 0x767985, 0x76818F}, // outline
}};

constexpr std::array<const char*, studioRoleCount> roleNames{
    "ink", "muted", "disabled", "accent", "accentStrong", "onAccent", "icon", "danger", "success",
    "canvas", "sidebar", "paper", "surface", "control", "pressed", "selection", "rule", "outline"};

QColor rgb(std::uint32_t value)
{
    // For 0xB9603A the shifts and masks give red 185, green 96 and blue 58.
    return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

constexpr const char* paletteProperty = "quillmereStudioTheme";

} // namespace

QString title(StudioTheme theme)
{
    switch (theme) {
    case StudioTheme::graphite: return QStringLiteral("Graphite");
    case StudioTheme::paper: return QStringLiteral("Warm Paper");
    case StudioTheme::light: return QStringLiteral("Native Light");
    case StudioTheme::system: return QStringLiteral("Match System");
    }
    return {};
}

StudioTheme studioThemeFromPreference(const QJsonValue& preference)
{
    if (!preference.isString())
        return StudioTheme::paper;
    return fromRaw<StudioTheme>(preference.toString()).value_or(StudioTheme::paper);
}

StudioTheme resolve(StudioTheme theme, ColorScheme scheme)
{
    if (theme != StudioTheme::system)
        return theme;
    return scheme == ColorScheme::dark ? StudioTheme::graphite : StudioTheme::light;
}

QString roleName(StudioRole role)
{
    return QString::fromLatin1(roleNames[static_cast<int>(role)]);
}

QColor StudioPalette::shade(std::uint32_t paperValue, std::uint32_t graphiteValue, std::uint32_t lightValue) const
{
    switch (theme) {
    case StudioTheme::paper: return rgb(paperValue);
    case StudioTheme::graphite: return rgb(graphiteValue);
    default: return rgb(lightValue);
    }
}

QColor StudioPalette::color(StudioRole role) const
{
    const RoleValues& values = roleTable[static_cast<int>(role)];
    return shade(values.paper, values.graphite, values.light);
}

QColor StudioPalette::project(const QString& text) const
{
    QStringView digits(text);
    if (digits.startsWith(u'#'))
        digits = digits.mid(1);
    // Counted after one optional "#", so a short form such as "#FFF" gives the accent.
    if (digits.size() != 6)
        return accent();
    // An unsigned parser accepts one leading "+", so "+" and five digits parse as well.
    QStringView body = digits.startsWith(u'+') ? digits.mid(1) : digits;
    if (body.isEmpty())
        return accent();
    // A base-16 parse can also take a "0x" prefix. This loop turns it away: "0x1234" has six
    // characters, but its x leads to the accent.
    for (QChar c : body) {
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex)
            return accent();
    }
    bool ok = false;
    // Parses the sign too: "+12345" gives 0x012345, which is red 1, green 35 and blue 69.
    const uint value = body.toUInt(&ok, 16);
    if (!ok)
        return accent();
    return rgb(value);
}

StudioPalette studioPaletteForSetting(const QJsonValue& themeSetting, ColorScheme scheme)
{
    return StudioPalette{resolve(studioThemeFromPreference(themeSetting), scheme)};
}

QColor withOpacity(QColor color, qreal opacity)
{
    // Multiplies into the alpha the colour already has: a half-transparent colour at opacity 0.5
    // ends at about a quarter.
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

StudioPalette studioPaletteOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // The theme is a dynamic property: a widget without any has none, and asking it by name
        // would search every class's declared properties first, at every level of a deep tree.
        if (w->dynamicPropertyNames().isEmpty())
            continue;
        const QVariant value = w->property(paletteProperty);
        if (value.isValid()) {
            // A value that names no theme does not end the search; the next ancestor is asked.
            if (auto theme = fromRaw<StudioTheme>(value.toString()))
                return StudioPalette{*theme};
        }
    }
    return StudioPalette{};
}

void setStudioPaletteOf(QWidget* widget, const StudioPalette& palette)
{
    // A changed value sends this widget a DynamicPropertyChange event, on which a
    // StudioPaletteFollower watching it applies the palette again. The property change itself
    // sends nothing to the widget's descendants.
    widget->setProperty(paletteProperty, rawValue(palette.theme));
}

} // namespace quillmere
