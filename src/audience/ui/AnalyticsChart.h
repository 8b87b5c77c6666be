#pragma once
// The analytics page's two charts, painted with Qt's own painting in the palette's accent colour
// so they stay sharp at any scale and in every theme: a line with a point per observation (the
// follower growth, in the writer's time zone), or one bar per UTC day (the posts published). Each
// carries a text alternative that a screen reader reads: its title as its name and every value
// as its description.

#include "design/theme/StudioPalette.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

namespace quillmere::audience {

class AnalyticsChart final : public QWidget {
    Q_OBJECT
public:
    enum class Shape { line, dailyBars };
    struct Point {
        QDateTime at;
        double value = 0;
    };

    AnalyticsChart(Shape shape, const QString& title, int height, QWidget* parent = nullptr);

    // The values, oldest first, and the text a screen reader reads for them.
    void setPoints(QList<Point> points, const QString& description);
    const QList<Point>& points() const { return m_points; }
    // The time the chart spans: the range the writer chose (for bars, from the UTC day of `from`
    // to the end of the UTC day of `to`), so seven days and thirty draw differently. Without one it
    // spans the points.
    void setSpan(const QDateTime& from, const QDateTime& to);
    // Where a moment stands across the chart, in widget coordinates.
    qreal xOf(const QDateTime& at) const;
    QColor accent() const { return m_palette.accent(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape m_shape;
    QRectF plotArea() const;
    std::pair<qint64, qint64> timeScale() const;

    QList<Point> m_points;
    std::optional<std::pair<QDateTime, QDateTime>> m_span;
    StudioPalette m_palette;
};

} // namespace quillmere::audience
