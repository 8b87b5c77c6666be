#pragma once
// The small monochrome mark of a social platform, news source or agent, drawn from a fixed table
// of mark files, with the painting the images and labels share.

#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"

#include <QWidget>

#include <optional>

class QPainter;

namespace quillmere {

class PlatformMark final : public QWidget {
    Q_OBJECT
public:
    // `name`: a platform key such as "x" or "linkedin", or another mark name; `fallback`: the
    // symbol shown when there is no mark of that name.
    explicit PlatformMark(const QString& name, const QString& fallback = QStringLiteral("link"), QWidget* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QString fallback() const { return m_fallback; }
    void setFallback(const QString& fallback);
    // The mark takes the surrounding foreground (the widget palette's text colour, `ink` under the
    // appearance) unless a palette role is given.
    void setRole(std::optional<StudioRole> role);

    QSize sizeHint() const override { return {14, 14}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The mark of a name in any letter case ("x-article" shows the X mark, "youtube" the
    // play-rectangle symbol), or none. Names are only matched against a fixed table of marks.
    static std::optional<StudioImage> image(const QString& name);
    // What the view draws for a name: its mark, else the fallback symbol, else the generic mark.
    static StudioImage imageOrFallback(const QString& name, const QString& fallback);
    // Draws the view's content into a 14-point frame: the mark fitted, scaled 1.5 for
    // "claude-mark" and 1.15 for "gemini", and raised 3 points for "linkedin".
    static void paint(QPainter& painter, const QRectF& frame, const QString& name, const QString& fallback,
        const QColor& color);
    // The scale and vertical offset the view applies to a name.
    static qreal scaleFor(const QString& name);
    static qreal offsetFor(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QString m_fallback;
    std::optional<StudioRole> m_role;
};

// Paints a mark file of the fixed table; false when the key is not in the table or the file is
// missing or unreadable.
bool paintPlatformMarkFile(QPainter& painter, const QRectF& rect, const QString& key, const QColor& color);
// The symbol-less stand-in: a ring with a dot, drawn when neither mark nor symbol exists.
void paintGenericMark(QPainter& painter, const QRectF& rect, const QColor& color);

} // namespace quillmere
