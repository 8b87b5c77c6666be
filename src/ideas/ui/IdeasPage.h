#pragma once
// The post ideas page: the selected project's ideas as cards in two tabs, Open and Drafted. From a
// card the writer drafts the idea per platform, gives feedback, adds an image, drafts a newsletter,
// edits, skips or reopens it, or opens its drafts; the header asks for new ideas or starts one.
// The page changes only an idea's status itself; everything else opens another page. It reads the
// workspace afresh at each change and reaches the window only through the Navigator. The cards
// are rows of a list model painted by a delegate; the keyboard reaches every card (Enter runs its
// main action, the menu key or Shift+F10 lists all of them) and a screen reader every action.

#include "design/controls/StudioRowActions.h"
#include "ideas/IdeaQueue.h"
#include "ideas/IdeaRoutes.h"
#include "ideas/ui/IdeaCard.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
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

class IdeaCardModel;
class IdeaCardView;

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
    // The cards shown, one row per listed idea in order.
    IdeaCardView* view() const { return m_view; }
    IdeaCardModel* model() const { return m_model; }
    StudioTabs* tabs() const { return m_tabs; }
    StudioButton* refreshButton() const { return m_refresh; }
    QWidget* placeholder() const { return m_placeholder; }

    // Every action of the card in `row`, as its keyboard menu and a screen reader list them.
    QList<StudioRowAction> cardActions(int row);
    // The card's more menu: image, newsletter, edit and skip.
    QList<StudioRowAction> moreActions(int row);
    // What Enter or a click away from the card's buttons does: the card's main action.
    void runMainAction(int row);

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
    void partClicked(int row, IdeaCardPart part, int which, const QRect& where);
    void popUp(const QList<StudioRowAction>& actions, const QPoint& at, const QString& name);
    // Runs `action` on the idea of `row` as the list holds it when the action runs.
    std::function<void()> onIdea(int row, std::function<void(const IdeaCardContent&)> action);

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
    IdeaCardModel* m_model = nullptr;
    IdeaCardView* m_view = nullptr;
    QWidget* m_placeholder = nullptr;
    QLabel* m_placeholderTitle = nullptr;
    QLabel* m_placeholderDetail = nullptr;
};

} // namespace ideas
} // namespace quillmere
