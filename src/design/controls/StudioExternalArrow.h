#pragma once
// The "arrow.up.right" symbol that marks a link leaving the app, caption sized, in the `icon` colour.

#include <QWidget>

namespace quillmere {

// The arrow's size, and its distance from the content it follows.
inline constexpr int studioExternalArrowSize = 10;
inline constexpr int studioLinkSpacing = 7;

class StudioExternalArrow final : public QWidget {
    Q_OBJECT
public:
    explicit StudioExternalArrow(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {10, 10}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillmere
