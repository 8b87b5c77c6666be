#pragma once
// The suggestions connected agents left for the writer, at the foot of the personal profile page:
// one card per pending suggestion, most recent first, with "Accept" (project context becomes a
// research source) or "Review suggested profile" (handed to the profile page), and "Dismiss".
// Nothing at all shows while none is pending. Cards follow the workspace's records: a reviewed
// suggestion's card goes, a new one's comes, the others stay as they are.

#include "workspace/WorkspaceRecord.h"

#include <QHash>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillmere {

class StudioGroupBox;
class Workspace;

namespace settings {

class SuggestionInbox final : public QWidget {
    Q_OBJECT
public:
    explicit SuggestionInbox(Workspace& workspace, QWidget* parent = nullptr);

    // The pending suggestions in the workspace's order.
    QList<WorkspaceRecord> pending() const;
    // The card of a pending suggestion, by id; null when it has none.
    StudioGroupBox* card(const QString& id) const { return m_cards.value(id); }
    QPushButton* reviewButton(const QString& id) const;
    QPushButton* dismissButton(const QString& id) const;
    QLabel* heading() const { return m_heading; }

    // The card's actions, as its buttons run them.
    void accept(const QString& id);
    void dismiss(const QString& id);

    // The labelled texts a profile suggestion's card shows: the texts it proposes, in key order.
    static QList<QPair<QString, QString>> profileRows(const WorkspaceRecord& suggestion);

Q_SIGNALS:
    // "Review suggested profile" on a profile suggestion.
    void reviewProfile(const WorkspaceRecord& suggestion);
    // A suggestion was dismissed.
    void dismissed(const WorkspaceRecord& suggestion);

private:
    // Brings the cards in line with the records at the next turn of the event loop, so no card
    // goes inside its own button's click.
    void scheduleSync();
    void sync();
    StudioGroupBox* makeCard(const WorkspaceRecord& suggestion);

    Workspace& m_workspace;
    bool m_syncQueued = false;
    QLabel* m_heading;
    QVBoxLayout* m_cardLayout;
    QHash<QString, StudioGroupBox*> m_cards;
};

} // namespace settings
} // namespace quillmere
