#pragma once
// The replies page: the X inbox of mentions to answer. The writer refreshes the newest mentions or
// loads older ones, switches the five-minute check on or off, reads each reply with the post it
// answers, opens it on X, marks it read, ignores it or moves it back, ignores the whole inbox at
// once, and starts or reopens a reply draft. The list is a model over the inbox rows; the pane
// beside it shows the current reply and its actions. Every outside text is shown as plain text,
// and a "View on X" link only when the stored address passes the host check as it is shown. It
// reaches the window only through the Navigator. Its tab, a pending "Ignore all" and the open
// conversation last one visit: when the window shows another page and comes back, it starts again on
// the Inbox.

#include "accounts/ManagedSocialAccount.h"
#include "audience/ReplyInbox.h"
#include "pages/PageFrame.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QSet>

#include <optional>

class QCheckBox;
class QLabel;
class QListView;
class QMessageBox;
class QPushButton;
class QToolButton;

namespace quillmere {

class Navigator;
class PageRegistry;
class StudioTabs;

namespace audience {

class ReplyInbox;
class ReplyListModel;

class RepliesPage final : public PageFrame {
    Q_OBJECT
public:
    enum class Tab { inbox, ignored };

    explicit RepliesPage(Navigator& navigator, QWidget* parent = nullptr);
    ~RepliesPage() override;
    static void registerIn(PageRegistry& registry);

    ReplyListModel& model() const { return *m_model; }
    // The ids a pending "Ignore all" holds.
    const QSet<QString>& ignoring() const { return m_ignoring; }

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    ReplyInbox inbox() const;
    QCoro::Task<void> loadAccount();
    QCoro::Task<void> refresh(bool older);
    QCoro::Task<void> setMonitoring(bool on);
    // Reads the rows and the inbox facts again; queued after every change it hears of.
    void scheduleUpdate();
    void update();
    void showCurrent();
    const WorkspaceRecord* current() const;
    void mark(const QString& status);
    void askIgnoreAll();
    void ignoreAll();

    Navigator& m_navigator;
    std::optional<ManagedSocialAccount> m_account;
    Tab m_filter = Tab::inbox;
    QSet<QString> m_ignoring;
    bool m_updateQueued = false;
    // Every inbox row of the account, as the last update read them (for the account of that
    // read); read again only once the records changed since or the account is another.
    QList<ReplyRow> m_inbox;
    std::optional<QString> m_inboxAccount;
    bool m_inboxStale = true;
    // The window showed another page since this one was last shown.
    bool m_left = false;

    ReplyListModel* m_model;
    QListView* m_list;
    QPushButton* m_refresh;
    QLabel* m_busy;
    QCheckBox* m_monitoring;
    QLabel* m_lastChecked;
    StudioTabs* m_tabs;
    QPushButton* m_ignoreAll;
    QLabel* m_empty;
    QWidget* m_detail;
    QLabel* m_author;
    QLabel* m_time;
    QLabel* m_text;
    QToolButton* m_contextToggle;
    QLabel* m_context;
    QLabel* m_status;
    QWidget* m_linkSlot;
    QWidget* m_link = nullptr;
    QPushButton* m_draft;
    QPushButton* m_markRead;
    QPushButton* m_ignore;
    QPushButton* m_older;
    QMessageBox* m_confirm = nullptr;
};

// Makes a reply draft for a mention in the selected project and opens it in the studio; without a
// selected project a new project opens instead. A failure is the workspace's error.
void draftReply(Navigator& navigator, const WorkspaceRecord& mention);

} // namespace audience
} // namespace quillmere
