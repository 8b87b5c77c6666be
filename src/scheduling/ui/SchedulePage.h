#pragma once
// The schedule page: every post draft and newsletter by where it stands, on three tabs ("Ready to
// schedule", "Scheduled", "Published"), narrowed by project and channel, with the count of what is
// scheduled and ready across the workspace, the two switches of automatic sending, and the X
// posting hours under the Scheduled tab. The list is one model and delegate; the card under the
// keyboard focus (or the mouse's last click) gets its actions in the bar above the list, and the
// confirmations those actions need are the page's. A newsletter card's Substack actions go
// through the newsletter service, one at a time across the window (the card's actions are off
// while one runs), and its sends open the newsletter's send page. A draft's image is made from its
// card, one generation per draft at a time, several drafts at once. The filters start at all
// projects and all channels on every visit: when the writer comes from another page, not when an
// editor opened from here closes over it. It reaches the window only through the Navigator.

#include "model/CompanionSchedule.h"
#include "pages/PageFrame.h"
#include "scheduling/ScheduleListing.h"
#include "scheduling/ScheduleRoutes.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QLineEdit;
class QListView;
class QMessageBox;
class QPushButton;
class QTimer;

namespace quillmere {

class KeptMenuEntries;
class Navigator;
class PageRegistry;
class StudioButton;
class Workspace;
class StudioChoicePicker;
class StudioFilterMenu;
class StudioTabs;

namespace newsletters {
class Substack;
}

namespace scheduling {

class ScheduleListModel;
class SchedulePostingControls;
class XPostingHoursView;

class SchedulePage final : public PageFrame {
    Q_OBJECT
public:
    explicit SchedulePage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

    // Records a schedule status the writer chose ("posted", "skipped", "ready") on the draft and
    // stores it; the save's error is thrown.
    static WorkspaceRecord update(Workspace& workspace, WorkspaceRecord draft, ScheduleStatus status);

    const std::optional<QString>& projectFilter() const { return m_projectFilter; }
    const std::optional<QString>& channelFilter() const { return m_channelFilter; }
    QListView* list() const { return m_list; }
    ScheduleListModel* model() const { return m_model; }
    // The card whose actions the bar offers: a record, or a published entry.
    std::optional<WorkspaceRecord> currentRecord() const;
    std::optional<CompanionPublication> currentEntry() const;
    // The drafts whose image is being made.
    const QSet<QString>& generatingImages() const { return m_generatingImages; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void followState();
    void bringFocusIntoView();
    void refreshActions();
    void fillActionsMenu();
    void setTab(ScheduleSection section);
    // Where a card stands before an action moves or removes it: its id, its row and the tab.
    struct KeyboardPlace {
        QString id;
        int row = -1;
        ScheduleSection section = ScheduleSection::scheduled;
    };
    KeyboardPlace keyboardPlace(const QString& id) const;
    // Once the action and its own signals are over, the keyboard goes to that card wherever the
    // shown tab lists it, else (on the same tab) to the card that took its place, the next one or
    // else the one before, else to the shown tab's button; each shows its focus ring.
    void keepKeyboardAt(const KeyboardPlace& place);
    void placeKeyboard(const KeyboardPlace& place);
    void setStatus(const WorkspaceRecord& draft, ScheduleStatus status);
    void askRecordAsPosted(const WorkspaceRecord& draft);
    void askPostLink(const WorkspaceRecord& draft);
    void askReturnIdea(const WorkspaceRecord& draft);
    void openLink(const QUrl& link);
    void openCurrent();
    // Makes the draft's image from its image prompt unless one is being made for it already.
    void generateImage(const WorkspaceRecord& draft);
    QCoro::Task<void> runImageGeneration(WorkspaceRecord draft);
    void followGeneratingImages();
    std::optional<WorkspaceRecord> postedDraft(const QString& id) const;
    // A newsletter's Substack actions: the service made for this page's workspace, the send page
    // (its completion shows the tab the newsletter moved to), one operation run on the newsletter
    // (its failure becomes the workspace's error, its result picks the tab), and the two
    // confirmations before a cancel and an acknowledgement.
    using NewsletterOperation = QCoro::Task<WorkspaceRecord> (newsletters::Substack::*)(QString) const;
    newsletters::Substack substack() const;
    void beginNewsletterSend(const WorkspaceRecord& newsletter, bool scheduling);
    void runNewsletterAction(const WorkspaceRecord& newsletter, NewsletterOperation operation);
    void askCancelNewsletter(const WorkspaceRecord& newsletter);
    void askAcknowledgeNewsletter(const WorkspaceRecord& newsletter);

    Navigator& m_navigator;
    std::optional<QString> m_projectFilter;
    std::optional<QString> m_channelFilter;
    std::optional<QString> m_focusShown;
    bool m_stale = true;
    // What the lists were last made of: the records read for them at a reload of the workspace's
    // lists (every change to a record reloads them), and what was worked out from them under the
    // filters. While neither changes, a visit lists the same without reading or sorting again.
    struct Lists {
        quint64 reload = 0;
        // Counts the lists made, so that rows made from them can tell.
        quint64 generation = 0;
        QList<WorkspaceRecord> records;
        std::optional<QString> projectFilter;
        std::optional<QString> channelFilter;
        std::optional<ScheduleListing> listing;
        QList<CompanionPublication> feed;
        qsizetype scheduledAcross = 0;
        qsizetype readyAcross = 0;
        // The posted drafts, once the Published tab asked for them.
        std::optional<QSet<QString>> postedDrafts;
        // Whether the X posting hours were given these records.
        bool hoursGiven = false;
    };
    std::optional<Lists> m_lists;
    quint64 m_listsMade = 0;
    // What the model's rows were last made from; the same again leaves the rows, and the list's
    // layout of them, as they are.
    struct RowsMadeFrom {
        quint64 lists = 0;
        ScheduleSection section = ScheduleSection::scheduled;
        QHash<QString, QString> projectNames;
        QByteArray zone;
        QString locale;
        bool operator==(const RowsMadeFrom&) const = default;
    };
    std::optional<RowsMadeFrom> m_rowsMadeFrom;
    Lists& lists(Workspace& workspace);
    // The page is on screen for the writer's visit, or only covered by an editor opened from it.
    bool m_visiting = false;
    QSet<QString> m_generatingImages;
    QTimer* m_progress;

    QLabel* m_subtitle;
    QLabel* m_summary;
    StudioFilterMenu* m_projectMenu;
    StudioChoicePicker* m_channelPicker;
    StudioTabs* m_tabs;
    QWidget* m_actions;
    StudioButton* m_edit;
    StudioButton* m_postNow;
    StudioButton* m_chooseTime;
    StudioButton* m_moveToReady;
    StudioButton* m_openPost;
    StudioButton* m_openQuote;
    StudioButton* m_addLink;
    StudioFilterMenu* m_more;
    KeptMenuEntries* m_moreEntries;
    QListView* m_list;
    ScheduleListModel* m_model;
    QWidget* m_empty;
    QLabel* m_emptyText;
    StudioButton* m_seeReady;
    QWidget* m_side;
    SchedulePostingControls* m_postingControls;
    XPostingHoursView* m_hours;
    QPointer<QMessageBox> m_confirm;
    QPointer<QDialog> m_linkDialog;
};

} // namespace scheduling
} // namespace quillmere
