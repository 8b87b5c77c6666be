#pragma once
// A list row that highlights when hovered, pressed or selected; the caller gives its content.

#include "design/theme/StudioPalette.h"

#include <QPushButton>

#include <optional>

namespace quillmere {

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

} // namespace quillmere
