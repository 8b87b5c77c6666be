#pragma once
// The "Appearance" section: three cards, each with a small window drawn in its theme's own colours,
// and a switch that lets the theme follow the desktop's light or dark preference. The choice is
// the workspace setting "theme", written at once; the window re-themes itself from it. The view
// keeps no state: the cards and the switch show the stored setting whenever it changes.

#include "design/theme/StudioPalette.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>

namespace quillmere {
class StudioToggle;
class Workspace;
}

namespace quillmere::settings {

// One theme's card: the preview, the title and a check mark while the theme is chosen.
class ThemeCard final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThemeCard(StudioTheme theme, QWidget* parent = nullptr);
    StudioTheme theme() const { return m_theme; }
    void setChosen(bool chosen);
    bool isChosen() const { return m_chosen; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StudioTheme m_theme;
    bool m_chosen = false;
};

class StudioThemeSettings final : public QWidget {
    Q_OBJECT
public:
    explicit StudioThemeSettings(Workspace& workspace, QWidget* parent = nullptr);

    // The stored theme: paper unless the setting names one of the four.
    StudioTheme selection() const;
    // Stores the theme unless it is the one chosen already; a failed write goes to the
    // workspace's error and the setting keeps its value.
    void choose(StudioTheme theme);

    ThemeCard* card(StudioTheme theme) const;
    StudioToggle* followSystem() const { return m_followSystem; }

private:
    void refresh();

    Workspace& m_workspace;
    std::array<ThemeCard*, 3> m_cards{};
    StudioToggle* m_followSystem = nullptr;
};

// Draws a miniature of the studio window in `theme`'s own colours into `rect`.
void paintThemePreview(QPainter& painter, const QRectF& rect, StudioTheme theme);

} // namespace quillmere::settings
