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

constexpr qint64 dayMilliseconds = 86'400'000;

QString axisDate(const QDateTime& at, bool utc)
{
    return QLocale().toString((utc ? at.toUTC() : at.toLocalTime()).date(), QStringLiteral("MMM d"));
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

void AnalyticsChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = studioTextFont(StudioTextStyle::caption2);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const bool bars = m_shape == Shape::dailyBars;

    // The value scale: from zero for bars; around the values for the line.
    double low = 0;
    double high = 1;
    if (!m_points.isEmpty()) {
        const auto [least, most] = std::minmax_element(m_points.begin(), m_points.end(),
                                                       [](const Point& a, const Point& b) { return a.value < b.value; });
        high = most->value;
        low = bars ? 0 : least->value;
        if (high - low < 1) {
            high += 1;
            low = bars ? 0 : low - 1;
        }
    }
    const QString highText = QLocale().toString(high, 'f', 0);
    const QString lowText = QLocale().toString(low, 'f', 0);
    const qreal labelWidth = std::max(metrics.horizontalAdvance(highText), metrics.horizontalAdvance(lowText)) + 8;
    const QRectF plot(labelWidth, metrics.height() / 2, width() - labelWidth - 4, height() - metrics.height() * 2 - 4);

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
    if (m_points.isEmpty())
        return;

    // The time scale: from the first to the last point; bars stand each on its whole day, so the
    // scale runs to the end of the last day.
    const qint64 first = m_points.first().at.toMSecsSinceEpoch();
    qint64 last = m_points.last().at.toMSecsSinceEpoch();
    if (bars)
        last += dayMilliseconds;
    if (last <= first)
        last = first + dayMilliseconds;
    auto xOf = [&](const QDateTime& at) {
        return plot.left() + plot.width() * double(at.toMSecsSinceEpoch() - first) / double(last - first);
    };
    auto yOf = [&](double value) { return plot.bottom() - plot.height() * (value - low) / (high - low); };

    const QColor accent = m_palette.accent();
    if (bars) {
        const qreal dayWidth = plot.width() * double(dayMilliseconds) / double(last - first);
        const qreal barWidth = std::clamp(dayWidth * 0.6, 2.0, 28.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        for (const Point& point : m_points) {
            const qreal x = xOf(point.at.addMSecs(dayMilliseconds / 2));
            painter.drawRoundedRect(QRectF(x - barWidth / 2, yOf(point.value), barWidth, plot.bottom() - yOf(point.value)), 2, 2);
        }
    } else {
        QPainterPath path;
        for (qsizetype index = 0; index < m_points.size(); ++index) {
            const QPointF at(xOf(m_points[index].at), yOf(m_points[index].value));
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
            painter.drawEllipse(QPointF(xOf(point.at), yOf(point.value)), 3.5, 3.5);
    }

    // The first and last dates under the plot.
    painter.setPen(m_palette.muted());
    const QRectF dates(plot.left(), plot.bottom() + 4, plot.width(), metrics.height());
    const QDateTime firstAt = bars ? m_points.first().at.addMSecs(dayMilliseconds / 2) : m_points.first().at;
    painter.drawText(dates, Qt::AlignLeft | Qt::AlignVCenter, axisDate(firstAt, bars));
    if (m_points.size() > 1)
        painter.drawText(dates, Qt::AlignRight | Qt::AlignVCenter, axisDate(m_points.last().at, bars));
}

} // namespace quillmere::audience
