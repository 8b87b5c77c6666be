#pragma once
// The design system's buttons, toggles, rows, group boxes and icon labels.

#include "design/StudioImage.h"
#include "design/StudioPalette.h"
#include "design/StudioSurfaces.h"

#include <QCheckBox>
#include <QPushButton>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace quillmere {

// Icon and title colours of a label: `disabled` when muted, `onAccent` when inverted, else the
// icon in `icon` and the title in `ink`.
struct StudioLabelColors {
    QColor icon;
    QColor title;
};
StudioLabelColors studioIconLabelColors(const StudioPalette& palette, bool inverted, bool muted);

// Everything the action style decides for one state of a button.
struct StudioActionLook {
    bool strong = false;        // prominent and not destructive
    QColor foreground;          // plain text content
    StudioLabelColors label;    // icon-and-title content
    QFont::Weight weight = QFont::Medium;
    int horizontalPadding = 12;
    int minimumHeight = 30;
    bool fillsWidth = false;
    StudioActionSurfaceInputs surface;
    qreal opacity = 1.0;
};
StudioActionLook studioActionLook(const StudioPalette& palette, bool enabled, bool pressed, bool prominent,
    bool destructive, bool fillsWidth, bool reduceTransparency);

inline constexpr int studioLabelSpacing = 8;
inline constexpr int studioControlFontSize = 13;
inline constexpr int studioLabelIconSize = 14;

// A capsule button: plain by default, filled when prominent, full width on request. Any
// QPushButton under the studio appearance is drawn the same way with the default settings.
class StudioButton : public QPushButton {
    Q_OBJECT
public:
    explicit StudioButton(const QString& text = {}, QWidget* parent = nullptr);
    StudioButton(const QString& text, const QString& symbol, QWidget* parent = nullptr);

    // The text is drawn as written, so an "&" in it marks no Alt shortcut. QAbstractButton::setText
    // is not virtual: a text set through a base pointer loses its shortcut when it would fire.
    void setText(const QString& text);

    void setProminent(bool on);
    bool isProminent() const { return m_prominent; }
    void setFillsWidth(bool on);
    bool fillsWidth() const { return m_fillsWidth; }
    void setDestructive(bool on);
    bool isDestructive() const { return m_destructive; }
    // The label's icon; none shows the text alone.
    void setImage(std::optional<StudioImage> image);
    std::optional<StudioImage> image() const { return m_image; }
    void setMonospaced(bool on);

    StudioActionLook look() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void updatePolicy();

    bool m_prominent = false;
    bool m_fillsWidth = false;
    bool m_destructive = false;
    bool m_monospaced = false;
    std::optional<StudioImage> m_image;
};

// The "New idea" button.
class StudioNewIdeaButton final : public StudioButton {
    Q_OBJECT
public:
    explicit StudioNewIdeaButton(QWidget* parent = nullptr);
};

// Paints and measures a QPushButton in the action style; StudioButton and the app style share it.
void paintStudioActionButton(QPainter& painter, const QPushButton& button, const StudioActionLook& look,
    const std::optional<StudioImage>& image, const QFont& font);
QSize studioActionButtonSize(const QPushButton& button, const StudioActionLook& look, bool hasImage, const QFont& font);

// A round, icon-only button of a fixed size.
class StudioIconButton : public QPushButton {
    Q_OBJECT
public:
    StudioIconButton(const QString& symbol, int size, const QString& title, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    int diameter() const { return m_size; }
    QSize sizeHint() const override { return {m_size, m_size}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString m_symbol;
    int m_size;
};

// Paints and measures a check box as a toggle; StudioToggle and the app style share it.
void paintStudioToggle(QPainter& painter, const QCheckBox& toggle, const QRect& rect);
QSize studioToggleSize(const QCheckBox& toggle);
QString studioToggleSymbol(bool on);
QColor studioToggleSymbolColor(const StudioPalette& palette, bool enabled, bool on);

// The round ellipsis button that opens a menu of further actions.
class StudioMoreMenu final : public StudioIconButton {
    Q_OBJECT
public:
    // The menu is the caller's to fill; the button owns it.
    StudioMoreMenu(const QString& title, int size, QWidget* parent = nullptr);
    QMenu* actions() const { return m_menu; }

private:
    QMenu* m_menu;
};

// A toggle drawn as a capsule button with a check circle.
class StudioToggle : public QCheckBox {
    Q_OBJECT
public:
    explicit StudioToggle(const QString& text = {}, QWidget* parent = nullptr);
    // The symbol and its colour for the current state.
    QString symbol() const;
    QColor symbolColor(const StudioPalette& palette) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

// A list row that highlights when hovered, pressed or selected; the caller gives its content.
class StudioRow : public QPushButton {
    Q_OBJECT
public:
    explicit StudioRow(QWidget* parent = nullptr);
    // Takes ownership; the content passes clicks to the row.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    void setSelected(bool on);
    bool isSelected() const { return m_selected; }
    void setIndicator(bool on);
    bool hasIndicator() const { return m_indicator; }
    bool isHovering() const { return m_hovering; }
    // The fill for the current state, none when clear.
    std::optional<QColor> fill(const StudioPalette& palette) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QWidget* m_content = nullptr;
    bool m_selected = false;
    bool m_indicator = false;
    bool m_hovering = false;
};

// A group box drawn as a titled card.
class StudioGroupBox : public StudioSurface {
    Q_OBJECT
public:
    explicit StudioGroupBox(const QString& title = {}, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;
    QLabel* titleLabel() const { return m_title; }
    // Where the caller puts the group's content, below the title.
    QVBoxLayout* contentLayout() const { return m_content; }

private:
    QLabel* m_title;
    QVBoxLayout* m_content;
};

// An icon and a title side by side, coloured by the label style.
class StudioIconLabel : public QWidget {
    Q_OBJECT
public:
    StudioIconLabel(std::optional<StudioImage> image, const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setImage(std::optional<StudioImage> image);
    void setInverted(bool on);
    void setMuted(bool on);
    StudioLabelColors colors() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<StudioImage> m_image;
    QString m_text;
    bool m_inverted = false;
    bool m_muted = false;
};

// Draws an icon-and-title label row in `rect` (vertically centred), starting at its left edge;
// `paintIcon` draws the icon into its square (none: text alone).
using StudioIconPainter = std::function<void(QPainter&, const QRectF&, const QColor&)>;
void paintStudioLabelWith(QPainter& painter, const QRect& rect, const StudioIconPainter& paintIcon,
    const QString& text, const StudioLabelColors& colors, const QFont& font, int iconSize = studioLabelIconSize);
void paintStudioLabel(QPainter& painter, const QRect& rect, const std::optional<StudioImage>& image,
    const QString& text, const StudioLabelColors& colors, const QFont& font, int iconSize = studioLabelIconSize);
int studioLabelWidth(const std::optional<StudioImage>& image, const QString& text, const QFont& font,
    int iconSize = studioLabelIconSize);

} // namespace quillmere
