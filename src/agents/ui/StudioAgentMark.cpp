/*
 * Draws a coding agent's icon for a small widget, for menus and for a label with a title. The
 * drawing goes through one static paint(), which takes the mark's key, scale, colour and backing
 * from lookOf(), so the widget and the menu icon match. The widget looks up its palette at each
 * paint, while a menu icon keeps the palette it was made with and must be made again after a theme
 * change.
 */
#include "agents/ui/StudioAgentMark.h"

#include "design/theme/PlatformMark.h"
#include "design/theme/StudioImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace quillmere::agents {

namespace {

// The scale multiplies the side of the square the mark is fitted to, so a value above 1 reaches
// beyond that square.
struct MarkLook {
    const char* key;
    qreal scale;
    QColor color;
    bool circle;
};

MarkLook lookOf(StudioChatAgent agent, const StudioPalette& palette)
{
    switch (agent) {
    case StudioChatAgent::codex:
        if (palette.theme == StudioTheme::graphite)
            return {"openai-mark", 0.75, Qt::black, true};
        return {"openai-mark", 1.0, Qt::black, false};
    case StudioChatAgent::claude: return {"claude-mark", 1.5, QColor(217, 119, 87), false};
    case StudioChatAgent::gemini: return {"gemini", 1.15, Qt::black, false};
    }
    // Reached only by a value that is none of the enumerators; paint() still gets a key to draw.
    return {"openai-mark", 1.0, Qt::black, false};
}

} // namespace

StudioAgentMark::StudioAgentMark(StudioChatAgent agent, QWidget* parent)
    : QWidget(parent)
    , m_agent(agent)
{
    setFixedSize(16, 16);
    setAccessibleName(QString());
}

void StudioAgentMark::setAgent(StudioChatAgent agent)
{
    if (agent == m_agent)
        return;
    m_agent = agent;
    update();
}

void StudioAgentMark::paint(QPainter& painter, const QRectF& frame, StudioChatAgent agent, const StudioPalette& palette)
{
    const MarkLook look = lookOf(agent, palette);
    const qreal side = std::min(frame.width(), frame.height());
    // The largest square centred in the frame: one of 30 by 16 gives a side of 16, starting 7 from
    // the left.
    const QRectF square(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (look.circle) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(square);
    }
    // Scaled about the centre of the square.
    const qreal scaled = side * look.scale;
    // For a side of 16, a scale of 0.75 gives 12, inset by 2 on each side; 1.5 gives 24, 4 past
    // each edge. No clip is set here, so a caller's frame needs room around it.
    const QRectF markRect(square.center().x() - scaled / 2, square.center().y() - scaled / 2, scaled, scaled);
    if (!paintPlatformMarkFile(painter, markRect, QString::fromLatin1(look.key), look.color))
        StudioImage::symbol(QStringLiteral("terminal")).paint(painter, markRect, look.color);
    painter.restore();
}

QIcon StudioAgentMark::menuImage(StudioChatAgent agent, const StudioPalette& palette)
{
    // At ratio 2, 36 pixels make 18 logical units, the frame used below. The ratio has to be set
    // before the painter opens.
    QPixmap pixmap(36, 36);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, QRectF(0, 0, 18, 18), agent, palette);
    // Painting must end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

void StudioAgentMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_agent, studioPaletteOf(this));
}

StudioAgentLabel::StudioAgentLabel(StudioChatAgent agent, const std::optional<QString>& title, QWidget* parent)
    : QWidget(parent)
    , m_mark(new StudioAgentMark(agent))
    , m_title(new QLabel)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_mark, 0, Qt::AlignTop);
    // Markup in a title is shown as typed instead of being interpreted.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    row->addWidget(m_title, 1);
    set(agent, title);
}

void StudioAgentLabel::set(StudioChatAgent agent, const std::optional<QString>& title)
{
    m_mark->setAgent(agent);
    // Only a missing title falls back to the agent's name; an empty string is kept and shows no
    // text.
    m_title->setText(title.value_or(studio_chat_agent::displayName(agent)));
}

} // namespace quillmere::agents
