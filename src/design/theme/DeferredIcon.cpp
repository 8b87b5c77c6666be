/*
 * Puts off running an icon's factory until the icon is painted, measured or asked for its pixmaps
 * or sizes. Those calls go through made(), which runs the factory once and keeps its icon for
 * later ones; key() and clone() leave it unrun.
 */
#include "design/theme/DeferredIcon.h"

#include <QIconEngine>

#include <optional>

namespace quillmere {

namespace {

class DeferredIconEngine final : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> make)
        : m_make(std::move(make))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        made().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return made().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return made().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return made().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return made().availableSizes(mode, state);
    }
    // Answered without making the icon: every deferred icon has an image to show.
    bool isNull() override { return m_icon ? m_icon->isNull() : false; }
    QString key() const override { return QStringLiteral("quillmere.deferredIcon"); }
    // Copies the factory and any icon already made; a clone taken before first use runs the
    // factory again for itself.
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    // Tests the optional, not the icon, so a factory that returns a null icon is not run again.
    const QIcon& made()
    {
        if (!m_icon)
            m_icon = m_make();
        return *m_icon;
    }

    std::function<QIcon()> m_make;
    std::optional<QIcon> m_icon;
};

} // namespace

QIcon deferredIcon(std::function<QIcon()> make)
{
    // QIcon takes ownership of the engine.
    return QIcon(new DeferredIconEngine(std::move(make)));
}

} // namespace quillmere
