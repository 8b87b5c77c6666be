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
    QColor accent() const { return m_palette.accent(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape m_shape;
    QList<Point> m_points;
    StudioPalette m_palette;
};

} // namespace quillmere::audience
