#pragma once
// The icon of a local coding agent, and a label of an agent's icon beside a title (the agent's
// name when none is given). The mark is 16 points square: Codex's on the graphite theme at three
// quarters size on a white circle, Claude's in its own orange, larger; a missing mark file shows
// the terminal symbol in its place.

#include "providers/StudioChatAgent.h"
#include "design/theme/StudioPalette.h"

#include <QIcon>
#include <QWidget>

#include <optional>

class QLabel;

namespace quillmere::agents {

class StudioAgentMark final : public QWidget {
    Q_OBJECT
public:
    explicit StudioAgentMark(StudioChatAgent agent, QWidget* parent = nullptr);
    StudioChatAgent agent() const { return m_agent; }
    void setAgent(StudioChatAgent agent);
    QSize sizeHint() const override { return {16, 16}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Draws the mark of `agent` fitted into `frame`.
    static void paint(QPainter& painter, const QRectF& frame, StudioChatAgent agent, const StudioPalette& palette);
    // The mark at 18 by 18 points and scale 2, for menus and pickers.
    static QIcon menuImage(StudioChatAgent agent, const StudioPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StudioChatAgent m_agent;
};

class StudioAgentLabel final : public QWidget {
    Q_OBJECT
public:
    StudioAgentLabel(StudioChatAgent agent, const std::optional<QString>& title, QWidget* parent = nullptr);
    void set(StudioChatAgent agent, const std::optional<QString>& title);
    QLabel* titleLabel() const { return m_title; }
    StudioAgentMark* mark() const { return m_mark; }

private:
    StudioAgentMark* m_mark;
    QLabel* m_title;
};

} // namespace quillmere::agents
