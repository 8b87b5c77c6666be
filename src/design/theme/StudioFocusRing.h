#pragma once
// The keyboard focus ring every control shows in every theme. One ring per application follows
// the focus: a QFocusFrame drawn by the style just outside the focused control, so buttons, chips,
// sidebar rows, toggles, fields and pickers that paint themselves still show where the keyboard
// is. Item views show their focus on the current row instead, through
// paintStudioFocusRing in their delegates. A button pressed with the mouse shows no ring until
// the keyboard moves the focus again.

#include <QObject>
#include <QPointer>

class QFocusFrame;
class QPainter;
class QRectF;
class QWidget;

namespace quillmere {

struct StudioPalette;

// Space the ring takes outside a control, on every side.
inline constexpr int studioFocusRingMargin = 3;

// The ring itself: two points wide in the palette's strong accent, inside `bounds`, rounded by
// `radius` (its outer edge).
void paintStudioFocusRing(QPainter& painter, const QRectF& bounds, const StudioPalette& palette, qreal radius);

class StudioFocusRing final : public QObject {
    Q_OBJECT
public:
    explicit StudioFocusRing(QObject* parent = nullptr);
    ~StudioFocusRing() override;

    // The control the ring is drawn around now, if any.
    QWidget* ringed() const;
    // Whether a control takes the ring when it has the focus (item views draw their own on a row).
    static bool takesRing(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWidget* widget);

    QPointer<QFocusFrame> m_frame;
};

} // namespace quillmere
