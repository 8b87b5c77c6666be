#pragma once
// The open conversation of the agent chat as a list: one card per entry, oldest first, with the
// entry's heading (the writer's "You", or the answering agent's mark and name) over its text, and
// while a reply comes in, a last card with the reply so far. Rows are laid out in batches, so a
// long conversation opens at once; the current card's text is copied with Ctrl+C, and Return or a
// double click opens the card's text for selecting part of it.

#include "agents/StudioAgentConversation.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>

#include <optional>

namespace quillmere::agents {

class AgentChatEntryModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { headingRole = Qt::UserRole + 1, agentRole };
    struct Row {
        QString heading;
        std::optional<StudioChatAgent> agent;
        QString text;
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The entries, and the reply coming in (shown last) when there is one. Unchanged rows stay;
    // rows appended at the end are inserted, anything else resets the list.
    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return m_rows; }
    static QList<Row> rowsOf(const QList<StudioAgentConversation::Entry>& entries);

private:
    QList<Row> m_rows;
};

class AgentChatConversationView final : public QListView {
    Q_OBJECT
public:
    explicit AgentChatConversationView(QWidget* parent = nullptr);
    AgentChatEntryModel* entries() const { return m_model; }
    // The current card's text to the clipboard.
    void copyCurrent() const;
    // Scrolls to the last card and stays there while the rows are laid out (in batches) or grow,
    // until the reader scrolls.
    void scrollToEnd();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void forwardMouse(QMouseEvent* event);

    QPointer<QWidget> m_pressedText;
    AgentChatEntryModel* m_model;
    bool m_followsEnd = false;
};

} // namespace quillmere::agents
