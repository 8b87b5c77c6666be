#pragma once
// The app's four appearance choices and the resolved palette every view draws with.

#include "base/RawValues.h"

#include <QColor>
#include <QJsonValue>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

class QWidget;

namespace quillmere {

enum class StudioTheme { graphite, paper, light, system };

// Declaration order, which is also the order the appearance settings list them in.
inline constexpr std::array<StudioTheme, 4> allStudioThemes{
    StudioTheme::graphite, StudioTheme::paper, StudioTheme::light, StudioTheme::system};

enum class ColorScheme { light, dark };

template <> struct RawValueTable<StudioTheme> {
    static constexpr RawValue<StudioTheme> values[]{
        {StudioTheme::graphite, u"graphite"}, {StudioTheme::paper, u"warm-paper"},
        {StudioTheme::light, u"native-light"}, {StudioTheme::system, u"system"}};
};
QString title(StudioTheme theme);
// The stored "theme" setting of any JSON type (undefined or null when absent); paper unless it is
// one of the four raw values.
StudioTheme studioThemeFromPreference(const QJsonValue& preference);
// `system` follows the colour scheme; the fixed themes are returned unchanged.
StudioTheme resolve(StudioTheme theme, ColorScheme scheme);

// The eighteen colour roles, in table order.
enum class StudioRole {
    ink, muted, disabled, accent, accentStrong, onAccent, icon, danger, success,
    canvas, sidebar, paper, surface, control, pressed, selection, rule, outline
};
inline constexpr int studioRoleCount = 18;
QString roleName(StudioRole role);

struct StudioPalette {
    StudioTheme theme = StudioTheme::paper;

    // The one way a palette colour is made: the paper, graphite or light value (light for
    // `system`), read as 0xRRGGBB in sRGB, fully opaque; bits 24-31 are ignored.
    QColor shade(std::uint32_t paperValue, std::uint32_t graphiteValue, std::uint32_t lightValue) const;

    QColor color(StudioRole role) const;
    QColor ink() const { return color(StudioRole::ink); }
    QColor muted() const { return color(StudioRole::muted); }
    QColor disabled() const { return color(StudioRole::disabled); }
    QColor accent() const { return color(StudioRole::accent); }
    QColor accentStrong() const { return color(StudioRole::accentStrong); }
    QColor onAccent() const { return color(StudioRole::onAccent); }
    QColor icon() const { return color(StudioRole::icon); }
    QColor danger() const { return color(StudioRole::danger); }
    QColor success() const { return color(StudioRole::success); }
    QColor canvas() const { return color(StudioRole::canvas); }
    QColor sidebar() const { return color(StudioRole::sidebar); }
    QColor paper() const { return color(StudioRole::paper); }
    QColor surface() const { return color(StudioRole::surface); }
    QColor control() const { return color(StudioRole::control); }
    QColor pressed() const { return color(StudioRole::pressed); }
    QColor selection() const { return color(StudioRole::selection); }
    QColor rule() const { return color(StudioRole::rule); }
    QColor outline() const { return color(StudioRole::outline); }

    // A project's stored colour text ("#RRGGBB" or "RRGGBB"); `accent` when it does not parse.
    QColor project(const QString& text) const;

    bool isDark() const { return theme == StudioTheme::graphite; }
};

// The palette a window shows for the stored "theme" setting under the desktop's colour scheme.
// The setting itself is never rewritten.
StudioPalette studioPaletteForSetting(const QJsonValue& themeSetting, ColorScheme scheme);

// A colour with an opacity applied; opacities here are fractions of 1, not 0-255 alpha values.
QColor withOpacity(QColor color, qreal opacity);

// The palette in a widget's environment: the one installed by studioAppearance on the widget or
// its nearest ancestor, paper when none is.
StudioPalette studioPaletteOf(const QWidget* widget);
void setStudioPaletteOf(QWidget* widget, const StudioPalette& palette);

} // namespace quillmere
