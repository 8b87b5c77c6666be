/*
 * Turns a platform or provider name into an image and paints it centred in the largest square that
 * fits. A name is lowercased and looked up among the built-in SVG marks; one without a readable
 * mark gets the caller's fallback symbol, and if that symbol is unavailable a ring with a dot is
 * drawn. The widget keeps just the name, fallback and role, and resolves them at each paint.
 * Whether a file is readable is remembered in an unlocked static hash, so calls must stay on one
 * thread.
 */
#include "design/theme/PlatformMark.h"

#include "design/theme/StudioIcons.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"
#include "model/SocialPlatform.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <array>
#include <utility>

namespace quillmere {

namespace {

// Every mark the program ships: simple monochrome SVG marks of our own, drawn as templates in the
// foreground colour. A name is only ever compared with these keys; the file path is the table's,
// never built from the name.
constexpr std::array<std::pair<const char*, const char*>, 14> markTable{{
    {"x", ":/marks/x.svg"},
    {"linkedin", ":/marks/linkedin.svg"},
    {"instagram", ":/marks/instagram.svg"},
    {"reddit", ":/marks/reddit.svg"},
    {"tiktok", ":/marks/tiktok.svg"},
    {"substack", ":/marks/substack.svg"},
    {"claude-mark", ":/marks/claude-mark.svg"},
    {"claude", ":/marks/claude-mark.svg"},
    {"anthropic", ":/marks/claude-mark.svg"},
    {"openai-mark", ":/marks/openai-mark.svg"},
    {"openai", ":/marks/openai-mark.svg"},
    {"codex", ":/marks/openai-mark.svg"},
    {"gemini", ":/marks/gemini.svg"},
    {"antigravity", ":/marks/gemini.svg"},
}};

// The comparison is case-sensitive and the table is lowercase: "linkedin" is found, "LinkedIn" is
// not, so names go through markKey first.
std::optional<QString> markFile(const QString& key)
{
    for (const auto& [name, file] : markTable) {
        if (key == QLatin1String(name))
            return QString::fromLatin1(file);
    }
    return std::nullopt;
}

bool markReadable(const QString& key)
{
    const auto file = markFile(key);
    if (!file)
        return false;
    // The marks are compiled in and never change while the program runs.
    static QHash<QString, bool> readable;
    // Kept by file rather than key, so "claude" and "anthropic" share one entry. Failures are kept
    // too and not tried again.
    auto found = readable.constFind(*file);
    if (found != readable.constEnd())
        return *found;
    // The colour is irrelevant here; only whether the result parses as SVG counts.
    const QByteArray svg = StudioIcons::recoloured(*file, Qt::black, false);
    const bool ok = !svg.isEmpty() && QSvgRenderer(svg).isValid();
    readable.insert(*file, ok);
    return ok;
}

QString markKey(const QString& name)
{
    const QString lower = name.toLower();
    return lower == QLatin1String("x-article") ? QStringLiteral("x") : lower;
}

} // namespace

// Returns false with nothing painted when the key has no readable mark, so the caller can still
// draw something else.
bool paintPlatformMarkFile(QPainter& painter, const QRectF& rect, const QString& key, const QColor& color)
{
    const auto file = markFile(key);
    if (!file)
        return false;
    if (!markReadable(key))
        return false;
    // A 40 by 24 rect gives a 24 wide square starting 8 in from the left.
    const qreal side = qMin(rect.width(), rect.height());
    QRectF square(0, 0, side, side);
    square.moveCenter(rect.center());
    StudioIcons::renderSvg(painter, square, StudioIcons::recoloured(*file, color, false));
    return true;
}

void paintGenericMark(QPainter& painter, const QRectF& rect, const QColor& color)
{
    const qreal side = qMin(rect.width(), rect.height());
    QRectF ring(0, 0, side * 0.8, side * 0.8);
    ring.moveCenter(rect.center());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, qMax<qreal>(1.0, side / 12)));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(rect.center(), side * 0.14, side * 0.14);
    painter.restore();
}

PlatformMark::PlatformMark(const QString& name, const QString& fallback, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_fallback(fallback)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Decoration only: the label beside it names the platform.
    setAccessibleName(QString());
}

void PlatformMark::setName(const QString& name)
{
    m_name = name;
    // Nothing is resolved here; the scheduled repaint looks the new name up.
    update();
}

void PlatformMark::setFallback(const QString& fallback)
{
    m_fallback = fallback;
    update();
}

void PlatformMark::setRole(std::optional<StudioRole> role)
{
    m_role = role;
    update();
}

std::optional<StudioImage> PlatformMark::image(const QString& name)
{
    const QString key = markKey(name);
    // This name has no file in the table, so it is answered before the lookup, with a symbol.
    if (key == QLatin1String("youtube"))
        return StudioImage::symbol(QStringLiteral("play.rectangle.fill"));
    if (!markReadable(key))
        return std::nullopt;
    return StudioImage::mark(key);
}

// Does not check that the fallback symbol exists; paint does that before drawing.
StudioImage PlatformMark::imageOrFallback(const QString& name, const QString& fallback)
{
    if (auto found = image(name))
        return *found;
    return StudioImage::symbol(fallback);
}

// Goes by the name given, not its file: "claude" draws the same file as "claude-mark" but stays at
// 1.0.
qreal PlatformMark::scaleFor(const QString& name)
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("claude-mark"))
        return 1.5;
    if (lower == QLatin1String("gemini"))
        return 1.15;
    return 1.0;
}

qreal PlatformMark::offsetFor(const QString& name)
{
    // A fixed shift upwards in painter units, which does not grow with the frame.
    return fromRaw<SocialPlatform>(name.toLower()) == SocialPlatform::linkedin ? -3.0 : 0.0;
}

void PlatformMark::paint(QPainter& painter, const QRectF& frame, const QString& name, const QString& fallback,
    const QColor& color)
{
    const qreal side = qMin(frame.width(), frame.height());
    QRectF square(0, 0, side, side);
    square.moveCenter(frame.center());
    const qreal scale = scaleFor(name);
    // In a 20 by 20 frame "claude-mark" gets a 30 by 30 target, reaching 5 past each edge, so a
    // caller must allow for drawing outside its frame.
    QRectF target(0, 0, side * scale, side * scale);
    target.moveCenter(square.center() + QPointF(0, offsetFor(name)));

    const StudioImage shown = imageOrFallback(name, fallback);
    // Only symbols need this check, since image() returns a mark only once its file has proved
    // readable.
    if (shown.kind == StudioImage::Kind::symbol && !StudioIcons::isAvailable(shown.name)) {
        paintGenericMark(painter, target, color);
        return;
    }
    shown.paint(painter, target, color);
}

void PlatformMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const StudioPalette palette = studioPaletteOf(this);
    // The local variable hides the member function palette(), hence the QWidget:: prefix. Without
    // a role the mark takes the widget's own text colour.
    const QColor color = m_role ? palette.color(*m_role) : QWidget::palette().color(QPalette::WindowText);
    paint(painter, QRectF(rect()), m_name, m_fallback, color);
}

} // namespace quillmere
