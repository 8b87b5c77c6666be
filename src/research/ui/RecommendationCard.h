#pragma once
// One research result as a card: what it suggests (headline, hook, angle, why it fits), the source
// behind it (an excerpt on demand and a row of facts), and its actions: open the source, reply to
// it, save it as a reference, write a draft from it, or dismiss it. A card reads the workspace and
// the page's state when it is built; the page builds the cards again when either changes.

#include "design/controls/StudioGroupBox.h"
#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>

#include <functional>

class QToolButton;

namespace quillmere {

class Navigator;
class StudioButton;

namespace research {

class ResearchPageState;

class RecommendationCard final : public StudioGroupBox {
    Q_OBJECT
public:
    // `name` prefixes the object names of the card's controls; `expanded` opens the excerpt, and
    // `onExpanded` hears each change of it.
    RecommendationCard(Navigator& navigator, const ResearchPageState& state, const QJsonObject& item,
                       const WorkspaceRecord& record, const QString& name, bool expanded,
                       std::function<void(bool)> onExpanded, QWidget* parent = nullptr);

    StudioButton* saveButton() const { return m_save; }
    StudioButton* writeButton() const { return m_write; }
    StudioButton* replyButton() const { return m_reply; }
    StudioButton* dismissButton() const { return m_dismiss; }
    QToolButton* excerptToggle() const { return m_excerptToggle; }

private:
    StudioButton* m_save = nullptr;
    StudioButton* m_write = nullptr;
    StudioButton* m_reply = nullptr;
    StudioButton* m_dismiss = nullptr;
    QToolButton* m_excerptToggle = nullptr;
};

// The cards of `items`, one per item in order, their excerpts opened as the page remembers by
// position under `listName`.
QList<RecommendationCard*> recommendations(Navigator& navigator, const ResearchPageState& state, const QList<QJsonObject>& items,
                                           const WorkspaceRecord& record, const QString& listName,
                                           QSet<QString>& expandedExcerpts);

} // namespace research
} // namespace quillmere
