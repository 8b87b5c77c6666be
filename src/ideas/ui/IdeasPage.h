#pragma once
// The post ideas page: the selected project's ideas as cards in two tabs, Open and Drafted. From a
// card the writer drafts the idea per platform, gives feedback, adds an image, drafts a newsletter,
// edits, skips or reopens it, or opens its drafts; the header asks for new ideas or starts one.
// The page changes only an idea's status itself; everything else opens another page. It reads the
// workspace afresh at each change and reaches the window only through the Navigator.

#include "ideas/IdeaQueue.h"
#include "ideas/IdeaRoutes.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

namespace quillmere {

class Navigator;
class PageHeading;
class PageRegistry;
class StudioButton;
class StudioTabs;

namespace ideas {

class IdeaCard;
class IdeaCardGrid;

class IdeasPage final : public QWidget {
    Q_OBJECT
public:
    // Writes new ideas for a project; tests hand in their own.
    using Refresher = std::function<QCoro::Task<RefreshResult>(QString projectID)>;

    // "draft" (Open) or "picked" (Drafted).
    static inline const QString openTab = QStringLiteral("draft");
    static inline const QString draftedTab = QStringLiteral("picked");

    IdeasPage(Navigator& navigator, Refresher refresher, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

    QString filter() const { return m_filter; }
    bool isBusy() const { return m_busy; }
    std::optional<QString> message() const { return m_message; }
    // The ideas the tab lists, in workspace order.
    QList<WorkspaceRecord> listed(const QString& filter) const;
    // The cards shown, in order.
    QList<IdeaCard*> cards() const;
    StudioTabs* tabs() const { return m_tabs; }
    StudioButton* refreshButton() const { return m_refresh; }

    // Starts a refresh of the selected project's ideas, unless one runs.
    void refresh();
    // Changes an idea's status: "skipped" moves it to Trash, anything else is saved on it.
    void change(const WorkspaceRecord& idea, const QString& status);
    void showAction(const WorkspaceRecord& idea, IdeaAction action);
    void edit(const WorkspaceRecord& idea);
    void openDraft(const WorkspaceRecord& draft);
    void openNewsletter(const WorkspaceRecord& idea);

protected:
    bool event(QEvent* event) override;

private:
    QCoro::Task<void> runRefresh(QString projectID);
    void scheduleUpdate();
    void updateNow();
    void projectChanged();

    Navigator& m_navigator;
    Refresher m_refresher;
    QString m_filter = openTab;
    bool m_busy = false;
    std::optional<QString> m_message;
    int m_round = 0;
    bool m_updateQueued = false;

    StudioButton* m_refresh = nullptr;
    StudioButton* m_add = nullptr;
    QWidget* m_progress = nullptr;
    StudioTabs* m_tabs = nullptr;
    QLabel* m_messageLabel = nullptr;
    IdeaCardGrid* m_grid = nullptr;
    QWidget* m_placeholder = nullptr;
    QLabel* m_placeholderTitle = nullptr;
    QHash<QString, QPointer<IdeaCard>> m_cards;
};

} // namespace ideas
} // namespace quillmere
