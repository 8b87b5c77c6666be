/*
 * A display-only widget whose icon, title and two colour flags are set from outside and read back
 * when it paints. Its minimum size equals its size hint, so a layout has no leave to squeeze the
 * title.
 */
#pragma once
// An icon and a title side by side, coloured by the label style.

#include "design/controls/StudioLabelStyle.h"
#include "design/theme/StudioImage.h"

#include <QWidget>

#include <optional>

namespace quillmere {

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
    // Wins over m_inverted when both are set, because the colour choice tests it first.
    bool m_muted = false;
};

} // namespace quillmere
