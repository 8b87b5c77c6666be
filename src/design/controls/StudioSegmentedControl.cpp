/*
 * Builds one checkable child button per option and paints a single highlight behind them to mark
 * the chosen one. A click on a segment goes through setSelection and then emits selectionChanged,
 * while a caller's own setSelection emits nothing. setSelection checks the matching segment and
 * leaves it to moveHighlight to slide or jump to that segment's rectangle. The rectangle shown now
 * is m_highlight, written by moveHighlight and the animation and read by paintEvent.
 */
#include "design/controls/StudioSegmentedControl.h"

#include "design/controls/StudioChoiceSupport.h"
#include "design/controls/StudioLabelStyle.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QPainter>

namespace quillmere {

using namespace StudioChoiceDrawing;

namespace {

// A segment of the segmented control; the control paints the highlight behind it.
class Segment final : public QAbstractButton {
public:
    Segment(std::optional<StudioImage> image, const QString& text, QWidget* parent)
        : QAbstractButton(parent)
        , m_image(std::move(image))
    {
        setText(text);
        setShortcut({}); // the label is drawn as written, so an "&" in it marks no Alt shortcut
        setAccessibleName(text);
        setCheckable(true);
    }

    QSize sizeHint() const override
    {
        // Measured in the heavier weight so that choosing a segment never changes its width.
        const QFont font = controlFont(QFont::DemiBold);
        // A label 50 wide gives a segment 78 wide. A font 17 high gives 25, so the floor of 28
        // holds, while one 24 high gives 32.
        return {14 + studioLabelWidth(m_image, text(), font) + 14, qMax(28, QFontMetrics(font).height() + 8)};
    }

    bool hitButton(const QPoint& pos) const override
    {
        return studioCapsule(QRectF(rect())).contains(QPointF(pos));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const StudioPalette palette = studioPaletteOf(this);
        const QFont font = controlFont(isChecked() ? QFont::DemiBold : QFont::Medium);
        const int width = studioLabelWidth(m_image, text(), font);
        // Centred at its present weight, so the lighter, narrower label stays in the middle of the
        // width kept for the heavier one: 46 in 78 starts at 16.
        const QRect label((this->width() - width) / 2, 0, width, height());
        paintStudioLabel(painter, label, m_image, text(),
            isEnabled() ? studioIconLabelColors(palette, false, false) : studioIconLabelColors(palette, false, true), font);
    }

private:
    std::optional<StudioImage> m_image;
};

} // namespace

StudioSegmentedControl::StudioSegmentedControl(const QVariantList& options, StudioChoiceLabel label,
    StudioChoiceIcon icon, QWidget* parent)
    : QWidget(parent)
    , m_options(options)
    , m_label(std::move(label))
    , m_icon(std::move(icon))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (const QVariant& option : m_options) {
        auto* segment = new Segment(iconOf(m_icon, option), m_label(option), this);
        // The click has already toggled the segment, so clicking the chosen one unchecks it;
        // setSelection checks it again before the signal goes out.
        connect(segment, &QAbstractButton::clicked, this, [this, option] {
            setSelection(option);
            Q_EMIT selectionChanged(option);
        });
        m_segments.append(segment);
    }
    m_animation.setDuration(180);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_highlight = value.toRectF();
        update();
    });
    layoutSegments();
}

void StudioSegmentedControl::setSelection(const QVariant& value)
{
    // Without a highlight there is nothing to slide from, so the first choice appears in place.
    const bool had = !m_highlight.isEmpty();
    m_selection = value;
    // Options that compare equal are all checked, but targetHighlight takes the first of them. A
    // value that matches none unchecks every segment and empties the highlight.
    for (int i = 0; i < m_segments.size(); ++i)
        m_segments[i]->setChecked(m_options[i] == value);
    moveHighlight(had && !studioReduceMotion() && isVisible());
}

QSize StudioSegmentedControl::sizeHint() const
{
    int width = 0;
    int height = 28;
    for (QAbstractButton* segment : m_segments) {
        width += segment->sizeHint().width();
        height = qMax(height, segment->sizeHint().height());
    }
    // The 6 is the margin of 3 on both sides that layoutSegments leaves: segments 78 and 90 wide
    // and 28 high give 174 by 34.
    return {width + 6, height + 6};
}

QRectF StudioSegmentedControl::targetHighlight() const
{
    for (int i = 0; i < m_segments.size(); ++i) {
        if (m_options[i] == m_selection)
            return QRectF(m_segments[i]->geometry());
    }
    return {};
}

void StudioSegmentedControl::moveHighlight(bool animated)
{
    const QRectF target = targetHighlight();
    // Stopped first, or a running slide would go on overwriting m_highlight. A new slide starts
    // from wherever the highlight is now, so a change halfway does not jump back.
    m_animation.stop();
    if (animated && !target.isEmpty()) {
        m_animation.setStartValue(m_highlight);
        m_animation.setEndValue(target);
        m_animation.start();
    } else {
        m_highlight = target;
        update();
    }
}

void StudioSegmentedControl::layoutSegments()
{
    int x = 3;
    const int height = qMax(28, this->height() - 6);
    for (QAbstractButton* segment : m_segments) {
        const int width = segment->sizeHint().width();
        segment->setGeometry(x, 3, width, height);
        x += width;
    }
    // The segments may have moved, so the highlight jumps to its new place and any running slide
    // ends.
    moveHighlight(false);
}

void StudioSegmentedControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSegments();
}

void StudioSegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioPalette palette = studioPaletteOf(this);
    const auto inputs = studioControlGlass(palette, isEnabled(), studioReduceTransparency(), std::nullopt, false, false);
    paintStudioActionSurface(painter, QRectF(rect()), palette, inputs);
    if (m_highlight.isEmpty())
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.selection());
    painter.drawPath(studioCapsule(m_highlight));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(palette.muted(), 0.45), 1));
    painter.drawPath(studioInsideBorder(m_highlight, qMin(m_highlight.width(), m_highlight.height()) / 2));
}

} // namespace quillmere
