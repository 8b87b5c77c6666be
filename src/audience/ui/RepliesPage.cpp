/*
 * Lays out the X replies inbox as two tabs, a list and a detail pane, and turns clicks into inbox
 * and workspace calls. Workspace, refresh and account signals meet in scheduleUpdate(), which
 * queues one update(); that filters the cached rows by tab, hands them to the model, keeps the
 * current reply and ends in showCurrent() for the pane. Marking and ignoring write to the
 * workspace and leave the redrawing to its signals. Inbox calls run in coroutines that may outlast
 * the page, so each holds a QPointer and checks it before touching members again.
 */
#include "audience/ui/RepliesPage.h"

#include "accounts/AccountSession.h"
#include "audience/AudienceStatus.h"
#include "audience/ReplyInbox.h"
#include "audience/WorkspaceAudience.h"
#include "audience/ui/ReplyListModel.h"
#include "audience/ui/ReplyRowDelegate.h"
#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioExternalLink.h"
#include "design/controls/StudioTabs.h"
#include "design/controls/StudioToggle.h"
#include "design/controls/UniformRowListView.h"
#include "design/theme/StudioSurface.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmere::audience {

namespace {

// Each string is both the value of a tab and its label. The selectionEdited handler compares with
// ignoredTab and takes any other value as the inbox.
const QString inboxTab = QStringLiteral("Inbox");
const QString ignoredTab = QStringLiteral("Ignored");

// Labels wrap by default; the busy and status labels switch that off again, so they stay on one
// line beside their neighbours in the row.
QLabel* plainLabel(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Outside text: never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

void RepliesPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::replies, PageRegistry::factory<RepliesPage>());
}

// Creates the widgets first and connects them afterwards, since handlers reach across the page, as
// the list does to m_draft. Nothing is read from the inbox inside the constructor itself: the
// closing scheduleUpdate() only queues an update for the event loop, when all the widgets exist.
RepliesPage::RepliesPage(Navigator& navigator, QWidget* parent)
    : PageFrame(WorkspacePage::replies, parent)
    , m_navigator(navigator)
    , m_model(new ReplyListModel(this))
{
    setTitle(QStringLiteral("Keep the conversation going."));

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto* subtitle = plainLabel(QStringLiteral("replies.subtitle"), header);
    subtitle->setText(QStringLiteral("Read replies and mentions, then draft a response for review."));
    headerRow->addWidget(subtitle, 1);
    m_busy = plainLabel(QStringLiteral("replies.busy"), header);
    m_busy->setText(QStringLiteral("Checking X\u2026"));
    m_busy->setWordWrap(false);
    headerRow->addWidget(m_busy);
    m_refresh = new StudioButton(QStringLiteral("Refresh X"), QStringLiteral("arrow.clockwise"), header);
    m_refresh->setObjectName(QStringLiteral("replies.refresh"));
    headerRow->addWidget(m_refresh);
    // The full width, so "Refresh X" stands at the right edge and the subtitle keeps one line.
    addContent(header);

    // The monitoring box.
    auto* monitoringBox = new StudioSurface(14, this);
    monitoringBox->setObjectName(QStringLiteral("replies.monitoringBox"));
    auto* monitoringColumn = new QVBoxLayout(monitoringBox);
    monitoringColumn->setContentsMargins(15, 15, 15, 15);
    monitoringColumn->setSpacing(8);
    m_monitoring = new StudioToggle(QStringLiteral("Check X every five minutes while Quillmere is open"), monitoringBox);
    m_monitoring->setObjectName(QStringLiteral("replies.monitoring"));
    monitoringColumn->addWidget(m_monitoring);
    m_lastChecked = plainLabel(QStringLiteral("replies.lastChecked"), monitoringBox);
    monitoringColumn->addWidget(m_lastChecked);
    addContent(monitoringBox);

    // The tabs and "Ignore all".
    auto* tabsRow = new QWidget(this);
    auto* tabsLayout = new QHBoxLayout(tabsRow);
    tabsLayout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new StudioTabs(tabsRow);
    m_tabs->setObjectName(QStringLiteral("replies.tabs"));
    m_tabs->setTabs({inboxTab, ignoredTab}, [](const QVariant& value) { return value.toString(); });
    // Matches the initial m_filter. The two are separate state, so code that changes the tab must
    // set both, as showEvent() does.
    m_tabs->setSelection(inboxTab);
    tabsLayout->addWidget(m_tabs, 1);
    m_ignoreAll = new StudioButton(QStringLiteral("Ignore all"), QStringLiteral("tray.and.arrow.down"), tabsRow);
    m_ignoreAll->setObjectName(QStringLiteral("replies.ignoreAll"));
    m_ignoreAll->setToolTip(QStringLiteral("Move the replies currently in your inbox to Ignored."));
    tabsLayout->addWidget(m_ignoreAll);
    addContent(tabsRow);

    // The list and the current reply beside it.
    auto* body = new QWidget(this);
    auto* bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(18);
    auto* listColumn = new QVBoxLayout;
    m_list = new UniformRowListView(body);
    m_list->setObjectName(QStringLiteral("replies.list"));
    m_list->setAccessibleName(QStringLiteral("Replies"));
    m_list->setModel(m_model);
    // A view does not take ownership of its delegate, so the list is made its parent and deletes
    // it.
    m_list->setItemDelegate(new ReplyRowDelegate(m_list));
    // Holds because ReplyRowDelegate gives every row the same height; a delegate with varying
    // heights would need this off.
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row width comes from the viewport in the delegate's sizeHint(), so the rows must be laid
    // out again when the list is resized.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMinimumSize(340, 160);
    m_list->setFrameShape(QFrame::NoFrame);
    listColumn->addWidget(m_list, 1);
    m_empty = plainLabel(QStringLiteral("replies.empty"), body);
    m_empty->setText(QStringLiteral("No replies here"));
    m_empty->setAlignment(Qt::AlignCenter);
    // The same stretch as the list: update() shows exactly one of the two, and the other takes its
    // place without moving the button below.
    listColumn->addWidget(m_empty, 1);
    m_older = new StudioButton(QStringLiteral("Load older replies"), body);
    m_older->setObjectName(QStringLiteral("replies.older"));
    listColumn->addWidget(m_older);
    bodyRow->addLayout(listColumn, 5);

    m_detail = new QWidget(body);
    m_detail->setObjectName(QStringLiteral("replies.detail"));
    auto* detailColumn = new QVBoxLayout(m_detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(8);
    m_author = plainLabel(QStringLiteral("replies.author"), m_detail);
    QFont authorFont = m_author->font();
    authorFont.setBold(true);
    authorFont.setPointSizeF(authorFont.pointSizeF() * 1.2);
    m_author->setFont(authorFont);
    detailColumn->addWidget(m_author);
    m_time = plainLabel(QStringLiteral("replies.time"), m_detail);
    detailColumn->addWidget(m_time);
    m_text = plainLabel(QStringLiteral("replies.text"), m_detail);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Comes after the interaction flags, because setting those makes QLabel choose a focus policy
    // of its own. StrongFocus lets Tab reach the text, which keyboard selection needs.
    m_text->setFocusPolicy(Qt::StrongFocus);
    detailColumn->addWidget(m_text);
    m_contextToggle = new QToolButton(m_detail);
    m_contextToggle->setObjectName(QStringLiteral("replies.contextToggle"));
    m_contextToggle->setText(QStringLiteral("Conversation context"));
    m_contextToggle->setCheckable(true);
    m_contextToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_contextToggle->setArrowType(Qt::RightArrow);
    m_contextToggle->setFocusPolicy(Qt::StrongFocus);
    detailColumn->addWidget(m_contextToggle);
    m_context = plainLabel(QStringLiteral("replies.context"), m_detail);
    m_context->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_context->setIndent(16);
    detailColumn->addWidget(m_context);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_status = plainLabel(QStringLiteral("replies.status"), m_detail);
    m_status->setWordWrap(false);
    actions->addWidget(m_status);
    // A fixed place in the action row for the "View on X" link, so showCurrent() can replace the
    // link without disturbing the order of the other widgets.
    m_linkSlot = new QWidget(m_detail);
    m_linkSlot->setLayout(new QHBoxLayout);
    m_linkSlot->layout()->setContentsMargins(0, 0, 0, 0);
    actions->addWidget(m_linkSlot);
    actions->addStretch(1);
    m_draft = new StudioButton(QStringLiteral("Draft a reply"), m_detail);
    m_draft->setObjectName(QStringLiteral("replies.draft"));
    m_markRead = new StudioButton(QStringLiteral("Mark read"), m_detail);
    m_markRead->setObjectName(QStringLiteral("replies.markRead"));
    m_ignore = new StudioButton(QStringLiteral("Ignore"), m_detail);
    m_ignore->setObjectName(QStringLiteral("replies.ignore"));
    actions->addWidget(m_draft);
    actions->addWidget(m_markRead);
    actions->addWidget(m_ignore);
    detailColumn->addLayout(actions);
    detailColumn->addStretch(1);
    bodyRow->addWidget(m_detail, 6);
    addContent(body);
    // The list takes the page's free height, down to a few rows on a small window.
    if (auto* column = qobject_cast<QBoxLayout*>(body->parentWidget()->layout()))
        column->setStretchFactor(body, 1000);

    Workspace& workspace = navigator.workspace();
    AudienceStatus& status = navigator.status<AudienceStatus>();
    // Only changed records make the cached rows stale. The settings and refresh signals below
    // queue a redraw that filters the rows already read.
    connect(&workspace, &Workspace::recordsChanged, this, [this] {
        m_inboxStale = true;
        scheduleUpdate();
    });
    connect(&workspace, &Workspace::settingsChanged, this, &RepliesPage::scheduleUpdate);
    connect(&status, &AudienceStatus::refreshingRepliesChanged, this, &RepliesPage::scheduleUpdate);
    // Other platforms' accounts have no effect on this page, so only a change to X reads the
    // account again.
    connect(&navigator.status<accounts::AccountSession>(), &accounts::AccountSession::revisionChanged, this,
            [this](SocialPlatform platform) {
                if (platform == SocialPlatform::x)
                    QCoro::connect(loadAccount(), this, [] {});
            });
    connect(m_refresh, &QPushButton::clicked, this, [this] { QCoro::connect(refresh(false), this, [] {}); });
    connect(m_older, &QPushButton::clicked, this, [this] { QCoro::connect(refresh(true), this, [] {}); });
    // Listens to clicked, not toggled: clicked comes from the user, while toggled would also
    // answer the setChecked() in update() and start another switch.
    connect(m_monitoring, &QCheckBox::clicked, this, [this](bool on) { QCoro::connect(setMonitoring(on), this, [] {}); });
    connect(m_tabs, &StudioTabs::selectionEdited, this, [this](const QVariant& tab) {
        m_filter = tab.toString() == ignoredTab ? Tab::ignored : Tab::inbox;
        scheduleUpdate();
    });
    connect(m_ignoreAll, &QPushButton::clicked, this, &RepliesPage::askIgnoreAll);
    // The selection model exists only since setModel() above. Setting another model later would
    // bring a new selection model, and this connection would have to be made again.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, &RepliesPage::showCurrent);
    connect(m_list, &QListView::activated, this, [this] { m_draft->click(); });
    connect(m_contextToggle, &QToolButton::toggled, this, [this](bool open) {
        m_contextToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_context->setVisible(open);
    });
    connect(m_draft, &QPushButton::clicked, this, [this] {
        const WorkspaceRecord* record = current();
        // Copies the record, since current() points into the model's rows and an update may
        // replace them before the timer fires. With the page as context, the call is dropped if
        // the page is destroyed first.
        if (!record)
            return;
        // Opening the draft leaves this page: done once the click has finished.
        QTimer::singleShot(0, this, [this, reply = *record] { draftReply(m_navigator, reply); });
    });
    connect(m_markRead, &QPushButton::clicked, this, [this] { mark(rawValue(ReplyStatus::read)); });
    // One button for both directions: an archived reply goes to read, any other to archived. An
    // unread reply that is ignored and moved back therefore returns as read, not unread.
    connect(m_ignore, &QPushButton::clicked, this, [this] {
        const WorkspaceRecord* record = current();
        if (record)
            mark(rawValue(record->replyStatus() == ReplyStatus::archived ? ReplyStatus::read : ReplyStatus::archived));
    });

    // The rows come once the page is shown and the saved X connection is read (showEvent).
    scheduleUpdate();
}

RepliesPage::~RepliesPage() = default;

void RepliesPage::hideEvent(QHideEvent* event)
{
    // Hidden itself, not with the window or under a route: the window moved to another page.
    if (isHidden())
        m_left = true;
    PageFrame::hideEvent(event);
}

// The exchange reads and clears the flag in one step, so the reset runs once per return to the
// page. Showing the window again without having left the page keeps the tab and the selection. The
// account is read on every show, in either case.
void RepliesPage::showEvent(QShowEvent* event)
{
    if (std::exchange(m_left, false)) {
        m_filter = Tab::inbox;
        m_tabs->setSelection(inboxTab);
        m_ignoring.clear();
        m_contextToggle->setChecked(false);
        // With no current reply, the update() below finds no id to keep and selects the first row
        // of the inbox.
        m_list->setCurrentIndex(QModelIndex());
        // Drawn before the page is painted, so the last visit's tab never shows.
        update();
    }
    PageFrame::showEvent(event);
    QCoro::connect(loadAccount(), this, [] {});
}

// Builds a new reader for each call. The coroutines keep it in a local variable, so it lives in
// their frame across the co_await.
ReplyInbox RepliesPage::inbox() const
{
    return ReplyInbox(m_navigator.workspace(), m_navigator.status<AudienceStatus>(),
                      m_navigator.status<accounts::AccountSession>(),
                      social::XClient(SocialTransport(m_navigator.services().http())));
}

// Reads the X account and queues an update. The page may be destroyed while the read is suspended,
// so the result goes into a local variable and reaches m_account only after the QPointer check. A
// failed read leaves it empty, which replaces an account loaded earlier.
QCoro::Task<void> RepliesPage::loadAccount()
{
    QPointer<RepliesPage> self(this);
    std::optional<ManagedSocialAccount> account;
    try {
        ReplyInbox reader = inbox();
        account = co_await reader.account();
    } catch (const std::exception&) {
        // An unreadable keyring reads as no account.
    }
    if (!self)
        co_return;
    m_account = std::move(account);
    scheduleUpdate();
}

// Fetches newer or older replies, then loads the account again whether that worked or not.
QCoro::Task<void> RepliesPage::refresh(bool older)
{
    QPointer<RepliesPage> self(this);
    // Taken before the co_await, so the notice or error can be reported afterwards without going
    // through the page, which may be gone by then.
    Workspace& workspace = m_navigator.workspace();
    ReplyInbox refreshing = inbox();
    try {
        const int added = co_await refreshing.refresh(older, workspace.now());
        workspace.setNotice(QString::number(added) + QStringLiteral(" new replies"));
    } catch (const std::exception& error) {
        workspace.setError(errorDescription(error));
    }
    if (self)
        co_await self->loadAccount();
}

// The click has already flipped the toggle before this runs. If the switch fails, the closing
// loadAccount() queues an update that sets the toggle back to what the workspace and account say.
QCoro::Task<void> RepliesPage::setMonitoring(bool on)
{
    QPointer<RepliesPage> self(this);
    Workspace& workspace = m_navigator.workspace();
    ReplyInbox switching = inbox();
    try {
        co_await switching.setMonitoring(on);
    } catch (const std::exception& error) {
        workspace.setError(errorDescription(error));
    }
    if (self)
        co_await self->loadAccount();
}

// Merges bursts of signals: ten changes within one turn of the event loop lead to a single
// update().
void RepliesPage::scheduleUpdate()
{
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before update(), so a change announced while it runs queues another pass instead
        // of being lost.
        m_updateQueued = false;
        update();
    });
}

// Brings every widget in line with the workspace, the account and m_filter. It normally runs
// through scheduleUpdate(); showEvent() calls it directly because it must finish before painting.
void RepliesPage::update()
{
    const Workspace& workspace = m_navigator.workspace();
    const bool busy = m_navigator.status<AudienceStatus>().refreshingReplies();
    m_busy->setVisible(busy);
    m_refresh->setEnabled(!busy);
    {
        // Keeps the toggle's own signals quiet while stored state is copied into it, so this does
        // not look like a choice by the writer.
        const QSignalBlocker quiet(m_monitoring);
        m_monitoring->setChecked(ReplyInbox::monitoring(workspace, m_account));
    }
    const std::optional<QDateTime> checked = ReplyInbox::lastChecked(workspace, m_account);
    m_lastChecked->setVisible(checked.has_value());
    m_lastChecked->setText(checked ? QString(QStringLiteral("Last checked ") + ReplyListModel::timeText(*checked)) : QString());

    // Another visit, or the account read again, with no record changed meanwhile reads nothing.
    const std::optional<QString> account = m_account ? std::optional(m_account->id) : std::nullopt;
    // For example, an update that runs before the account is loaded caches rows for no account;
    // once m_account has an id, the comparison differs and the rows are read again. Switching tabs
    // changes neither condition and reuses m_inbox.
    if (m_inboxStale || account != m_inboxAccount) {
        m_inbox = ReplyInbox::rows(workspace, m_account);
        m_inboxAccount = account;
        m_inboxStale = false;
    }
    // Filters a copy, so m_inbox keeps the rows of both tabs for the next switch. A row is dropped
    // when its ignored state differs from what the tab shows: ignored rows on Inbox, the others on
    // Ignored.
    QList<ReplyRow> rows = m_inbox;
    rows.removeIf([this](const ReplyRow& row) { return row.ignored() != (m_filter == Tab::ignored); });
    // Must be taken before setRows(), which may reset the model and with it the current index. The
    // id is kept as a string because the record itself is replaced.
    const QString currentID = current() ? current()->id() : QString();
    m_model->setRows(std::move(rows));
    const bool empty = m_model->rowCount() == 0;
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
    m_ignoreAll->setVisible(m_filter == Tab::inbox && !empty);
    m_older->setVisible(m_filter == Tab::inbox && ReplyInbox::hasOlder(workspace, m_account));
    m_older->setEnabled(!busy);
    if (!empty) {
        // Follows the reply, not the row number: if the current reply was at row 3 and one new
        // reply arrives above it, row 4 becomes current. If it has left this tab, indexOf() gives
        // -1 and row 0 is taken.
        const int kept = m_model->indexOf(currentID);
        const QModelIndex index = m_model->index(kept >= 0 ? kept : 0);
        if (m_list->currentIndex() != index)
            m_list->setCurrentIndex(index);
    }
    // Called even when the index did not move. An update in place sends no currentChanged, yet the
    // status or draft of the reply may differ; with an empty list this hides the pane.
    showCurrent();
}

// The pointer leads into the model's rows and holds only until the next setRows(). Null when
// nothing is current, which callers must check.
const WorkspaceRecord* RepliesPage::current() const
{
    const QModelIndex index = m_list->currentIndex();
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return nullptr;
    return &m_model->row(index.row()).record;
}

// Fills the pane from the current row. It runs both on currentChanged and at the end of each
// update(), so it must give the same result when called repeatedly for one reply.
void RepliesPage::showCurrent()
{
    const QModelIndex index = m_list->currentIndex();
    const bool shown = index.isValid() && index.row() < m_model->rowCount();
    m_detail->setVisible(shown);
    if (!shown)
        return;
    const ReplyRow& row = m_model->row(index.row());
    const WorkspaceRecord& record = row.record;
    m_author->setText(record.title());
    m_time->setVisible(row.createdAt.has_value());
    m_time->setText(row.createdAt ? ReplyListModel::timeText(*row.createdAt) : QString());
    m_text->setText(record.body());
    // A missing or malformed parent yields an empty object and a non-string text, so both checks
    // fail and the context is hidden together with its toggle.
    const QJsonValue parent = record.fields.value(QStringLiteral("parent"));
    const QJsonValue parentText = parent.toObject().value(RecordField::text);
    const bool hasContext = parent.isObject() && parentText.isString();
    m_contextToggle->setVisible(hasContext);
    m_context->setText(hasContext ? parentText.toString() : QString());
    // The toggle keeps its state from one reply to the next, so an opened context stays open while
    // the writer moves through the list.
    m_context->setVisible(hasContext && m_contextToggle->isChecked());
    m_status->setText(ReplyListModel::statusText(row));

    // The link is checked again as it is shown: a stored address of another host never opens.
    const std::optional<QUrl> link = ReplyInbox::shownLink(record[RecordField::url]);
    // The cast relies on m_link holding nothing but the StudioExternalLink created below.
    const QUrl shownDestination = m_link ? static_cast<StudioExternalLink*>(m_link)->destination() : QUrl();
    // An unchanged destination keeps the existing widget, so repeated updates do not rebuild the
    // link.
    if (!link || *link != shownDestination) {
        if (m_link) {
            // deleteLater() leaves the widget alive until control returns to the event loop, so it
            // is hidden first to vanish at once.
            m_link->hide();
            m_link->deleteLater();
            m_link = nullptr;
        }
        if (link) {
            m_link = new StudioExternalLink(QStringLiteral("View on X"), *link, m_linkSlot);
            m_link->setObjectName(QStringLiteral("replies.viewOnX"));
            m_linkSlot->layout()->addWidget(m_link);
        }
    }
    // Drafting is offered only while the reply is neither answered nor ignored, and marking as
    // read only if it is also unread. The ignore button stays in every state and changes its text.
    const bool open = !row.replied && !row.ignored();
    m_draft->setVisible(open);
    m_draft->setText(record[RecordField::draftId].isEmpty() ? QStringLiteral("Draft a reply") : QStringLiteral("Open draft"));
    m_markRead->setVisible(open && row.status == ReplyStatus::unread);
    m_ignore->setText(row.ignored() ? QStringLiteral("Move to inbox") : QStringLiteral("Ignore"));
}

// Does not redraw the page; the new status appears through recordsChanged and the update it
// queues. Errors go to the workspace, so no exception leaves the click handler.
void RepliesPage::mark(const QString& status)
{
    const WorkspaceRecord* record = current();
    if (!record)
        return;
    try {
        markReply(m_navigator.workspace(), record->id(), status);
    } catch (const std::exception& error) {
        m_navigator.workspace().setError(errorDescription(error));
    }
}

// Fixes the set of ids before asking. Replies that arrive while the question is open are not in
// it, so the number in the title matches what ignoreAll() will move.
void RepliesPage::askIgnoreAll()
{
    // A cancelled question leaves its ids behind, so each new one starts from an empty set.
    m_ignoring.clear();
    for (const ReplyRow& row : m_model->rows())
        m_ignoring.insert(row.record.id());
    // The box is built once and reused; only the title and text, which carry the count, are set on
    // each call.
    if (!m_confirm) {
        m_confirm = new QMessageBox(this);
        m_confirm->setObjectName(QStringLiteral("replies.ignoreAllConfirmation"));
        m_confirm->setIcon(QMessageBox::Warning);
        m_confirm->setTextFormat(Qt::PlainText);
        m_confirm->setInformativeText(QStringLiteral("You can move any of these replies back from Ignored."));
        QPushButton* confirm = m_confirm->addButton(QStringLiteral("Ignore all"), QMessageBox::DestructiveRole);
        confirm->setObjectName(QStringLiteral("replies.confirmIgnoreAll"));
        m_confirm->addButton(QMessageBox::Cancel);
        m_confirm->setDefaultButton(QMessageBox::Cancel);
        connect(m_confirm, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
            // Deferred to the event loop so that the box has finished handling the click before
            // the records change.
            if (clicked == confirm)
                QTimer::singleShot(0, this, &RepliesPage::ignoreAll);
        });
    }
    const QString title = QStringLiteral("Ignore %1 replies?").arg(m_ignoring.size());
    m_confirm->setWindowTitle(title);
    m_confirm->setText(title);
    // open() returns at once, so the answer arrives through buttonClicked and not as a return
    // value.
    m_confirm->open();
}

// Works from the stored ids, not from the rows now in the model, and empties the set whether the
// change succeeded or failed.
void RepliesPage::ignoreAll()
{
    Workspace& workspace = m_navigator.workspace();
    try {
        workspace.withChanges([&] { ignoreReplies(workspace, m_ignoring); });
    } catch (const std::exception& error) {
        workspace.setError(errorDescription(error));
    }
    m_ignoring.clear();
}

void draftReply(Navigator& navigator, const WorkspaceRecord& mention)
{
    Workspace& workspace = navigator.workspace();
    // A selected id whose project is gone is no project: a draft stored there would show nowhere.
    if (!workspace.project()) {
        openNewRecord(navigator, RecordKind::project);
        return;
    }
    try {
        const WorkspaceRecord draft = makeReplyDraft(workspace, mention.id(), workspace.projectID());
        // The draft can belong to a project other than the selected one. That project is selected
        // first, so the draft opens within its own project.
        if (draft.projectID() != workspace.projectID())
            workspace.selectProject(draft.projectID());
        navigator.open(draft);
    } catch (const std::exception& error) {
        workspace.setError(errorDescription(error));
    }
}

} // namespace quillmere::audience
