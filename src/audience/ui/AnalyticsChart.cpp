/*
 * Paints a small chart of values over time, as a line or as daily bars. Setters store the points,
 * the span and the palette and ask for a repaint; everything else is worked out from these when
 * painting. valueScale gives the vertical range, whose label widths fix the left edge of plotArea,
 * and timeScale gives the horizontal range that xOf maps into that area. Points must come oldest
 * first, since the first and last of them set the range and the date labels.
 */
#include "audience/ui/AnalyticsChart.h"

#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioTextStyles.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillmere::audience {

namespace {

// Bars count in UTC days, which have no daylight saving shifts, so one constant length serves for
// all of them.
constexpr qint64 dayMilliseconds = 86'400'000;

QString axisDate(const QDateTime& at, bool utc)
{
    return QLocale().toString((utc ? at.toUTC() : at.toLocalTime()).date(), QStringLiteral("MMM d"));
}

// The value scale (from zero for bars, around the values for the line) and the width of its labels.
struct Scale {
    double low = 0;
    double high = 1;
};

// Keeps high at least 1 above low, so the division in paintEvent's yOf is never by zero. A line
// whose values are all 120 gets 119 to 121 and runs through the middle; bars that are all 0 get 0
// to 1. Without points the scale stays 0 to 1.
Scale valueScale(const QList<AnalyticsChart::Point>& points, bool bars)
{
    Scale scale;
    if (!points.isEmpty()) {
        const auto [least, most] = std::minmax_element(
            points.begin(), points.end(), [](const AnalyticsChart::Point& a, const AnalyticsChart::Point& b) { return a.value < b.value; });
        scale.high = most->value;
        scale.low = bars ? 0 : least->value;
        if (scale.high - scale.low < 1) {
            scale.high += 1;
            scale.low = bars ? 0 : scale.low - 1;
        }
    }
    return scale;
}

// The wider of the two labels sets the column, plus 8 pixels. plotArea and paintEvent both measure
// here, with the same font, so the labels fit the space left of the plot.
std::pair<qreal, Scale> scaleLabels(const QList<AnalyticsChart::Point>& points, bool bars, const QFontMetricsF& metrics)
{
    const Scale scale = valueScale(points, bars);
    const qreal width = std::max(metrics.horizontalAdvance(QLocale().toString(scale.high, 'f', 0)),
                                 metrics.horizontalAdvance(QLocale().toString(scale.low, 'f', 0)))
        + 8;
    return {width, scale};
}

} // namespace

AnalyticsChart::AnalyticsChart(Shape shape, const QString& title, int height, QWidget* parent)
    : QWidget(parent)
    , m_shape(shape)
{
    setFixedHeight(height);
    setMinimumWidth(240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
    // The palette is copied, and both the painting and accent() read that copy, so each change of
    // palette needs its own repaint.
    StudioPaletteFollower::follow(this, [this](const StudioPalette& palette) {
        m_palette = palette;
        update();
    });
}

void AnalyticsChart::setPoints(QList<Point> points, const QString& description)
{
    m_points = std::move(points);
    setAccessibleDescription(description);
    setToolTip(description);
    update();
}

void AnalyticsChart::setSpan(const QDateTime& from, const QDateTime& to)
{
    m_span = std::pair(from, to);
    update();
}

// Returns the start and end of the horizontal axis in milliseconds since the epoch, with the end
// after the start. A span set by the caller wins over the points.
std::pair<qint64, qint64> AnalyticsChart::timeScale() const
{
    const bool bars = m_shape == Shape::dailyBars;
    qint64 first = 0;
    qint64 last = 0;
    if (m_span) {
        first = m_span->first.toMSecsSinceEpoch();
        last = m_span->second.toMSecsSinceEpoch();
        // The remainder of a division by a day is the time since UTC midnight. A span from day 3
        // at 10:00 to day 5 at 15:00 becomes day 3 at 00:00 to day 6 at 00:00, three whole days.
        // An end exactly at midnight still gains its full day.
        if (bars) {
            // Whole UTC days, the last one included.
            first -= first % dayMilliseconds;
            last += dayMilliseconds - last % dayMilliseconds;
        }
    } else if (!m_points.isEmpty()) {
        // From the first to the last point; bars stand each on its whole day, so the scale runs
        // to the end of the last day.
        first = m_points.first().at.toMSecsSinceEpoch();
        last = m_points.last().at.toMSecsSinceEpoch();
        if (bars)
            last += dayMilliseconds;
    }
    // A single line point, or no data at all, would give an empty range and make xOf divide by
    // zero. With one day instead, a lone point stands at the left edge.
    if (last <= first)
        last = first + dayMilliseconds;
    return {first, last};
}

// Leaves half a text line above for the top label, which is centred on its grid line, and room
// below for the dates. With a height of 160 and a text height of 12, the plot runs from 6 to 138
// and the dates from 142 to 154.
QRectF AnalyticsChart::plotArea() const
{
    const QFontMetricsF metrics(studioTextFont(StudioTextStyle::caption2));
    const qreal labelWidth = scaleLabels(m_points, m_shape == Shape::dailyBars, metrics).first;
    return QRectF(labelWidth, metrics.height() / 2, width() - labelWidth - 4, height() - metrics.height() * 2 - 4);
}

// Linear and not clamped: one day into a four-day range lands a quarter of the way across, and a
// moment outside the range lands outside the plot.
qreal AnalyticsChart::xOf(const QDateTime& at) const
{
    const QRectF plot = plotArea();
    const auto [first, last] = timeScale();
    return plot.left() + plot.width() * double(at.toMSecsSinceEpoch() - first) / double(last - first);
}

void AnalyticsChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = studioTextFont(StudioTextStyle::caption2);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const bool bars = m_shape == Shape::dailyBars;

    const auto [labelWidth, scale] = scaleLabels(m_points, bars, metrics);
    const double low = scale.low;
    const double high = scale.high;
    const QString highText = QLocale().toString(high, 'f', 0);
    const QString lowText = QLocale().toString(low, 'f', 0);
    const QRectF plot = plotArea();

    // Grid: the top and bottom values.
    QColor rule = m_palette.color(StudioRole::rule);
    painter.setPen(QPen(rule, 1));
    painter.drawLine(QPointF(plot.left(), plot.top()), QPointF(plot.right(), plot.top()));
    painter.drawLine(QPointF(plot.left(), plot.bottom()), QPointF(plot.right(), plot.bottom()));
    painter.setPen(m_palette.muted());
    painter.drawText(QRectF(0, plot.top() - metrics.height() / 2, labelWidth - 6, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, highText);
    painter.drawText(QRectF(0, plot.bottom() - metrics.height() / 2, labelWidth - 6, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, lowText);
    // An empty chart still shows its grid and the labels 1 and 0. The return must come before the
    // code below, which takes the first and last point.
    if (m_points.isEmpty())
        return;

    const auto [first, last] = timeScale();
    // Widget y grows downwards, so the value is taken off the bottom edge: low lands on the bottom
    // line and high on the top one.
    auto yOf = [&](double value) { return plot.bottom() - plot.height() * (value - low) / (high - low); };
    // A bar stands in the middle of its day.
    auto pointX = [&](const Point& point) { return xOf(bars ? point.at.addMSecs(dayMilliseconds / 2) : point.at); };

    const QColor accent = m_palette.accent();
    if (bars) {
        const qreal dayWidth = plot.width() * double(dayMilliseconds) / double(last - first);
        // A bar takes 60% of its day, within 2 to 28 pixels. Thirty days across 600 pixels give 20
        // a day and bars of 12; seven days across 700 would give 60, so they stop at 28.
        const qreal barWidth = std::clamp(dayWidth * 0.6, 2.0, 28.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        for (const Point& point : m_points) {
            const qreal x = pointX(point);
            painter.drawRoundedRect(QRectF(x - barWidth / 2, yOf(point.value), barWidth, plot.bottom() - yOf(point.value)), 2, 2);
        }
    } else {
        QPainterPath path;
        for (qsizetype index = 0; index < m_points.size(); ++index) {
            const QPointF at(pointX(m_points[index]), yOf(m_points[index].value));
            if (index == 0)
                path.moveTo(at);
            else
                path.lineTo(at);
        }
        painter.setPen(QPen(accent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        for (const Point& point : m_points)
            painter.drawEllipse(QPointF(pointX(point), yOf(point.value)), 3.5, 3.5);
    }

    // The first and last dates under the plot, each centred under its bar or point as far as the
    // plot allows.
    painter.setPen(m_palette.muted());
    // Draws one date and returns where it lies across the chart; only the left and right of that
    // rectangle have meaning. The inner std::max keeps the upper bound from falling below the
    // lower one, which std::clamp requires, when a label is wider than the plot.
    const auto dateUnder = [&](const Point& point) {
        const QString text = axisDate(bars ? point.at.addMSecs(dayMilliseconds / 2) : point.at, bars);
        const qreal width = metrics.horizontalAdvance(text) + 2;
        const qreal left = std::clamp(pointX(point) - width / 2, plot.left(), std::max(plot.left(), plot.right() - width));
        painter.drawText(QRectF(left, plot.bottom() + 4, width, metrics.height()), Qt::AlignCenter, text);
        return QRectF(left, 0, width, 1);
    };
    const QRectF firstLabel = dateUnder(m_points.first());
    if (m_points.size() > 1) {
        const Point& lastPoint = m_points.last();
        // dateUnder draws at once, so the last label's place is worked out here first, with the
        // same sums, to see whether it leaves 6 pixels after the first.
        const QString text = axisDate(bars ? lastPoint.at.addMSecs(dayMilliseconds / 2) : lastPoint.at, bars);
        const qreal width = metrics.horizontalAdvance(text) + 2;
        const qreal left = std::clamp(pointX(lastPoint) - width / 2, plot.left(), std::max(plot.left(), plot.right() - width));
        // Two dates that would overlap show the first only.
        if (left >= firstLabel.right() + 6)
            dateUnder(lastPoint);
    }
}

} // namespace quillmere::audience
