#pragma once
// The design system's capsule button: plain, prominent, destructive or full width, with an
// optional icon before its title.

#include "design/controls/StudioActionLook.h"
#include "design/theme/StudioImage.h"

#include <QPushButton>

#include <optional>

namespace quillmere {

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

} // namespace quillmere
