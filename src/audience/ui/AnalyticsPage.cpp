/*
 * Builds the analytics page's widgets once, keeps the state of a visit and turns events into
 * redraws. Tab and range choices, record and settings changes and finished keyring reads go
 * through scheduleUpdate(), which folds them into one updatePage() on a later turn of the event
 * loop; that call fills the widgets from the members and the cached records. The constructor,
 * startFresh() and showEvent() call updatePage() directly, because the page must be right before
 * it is painted. Keyring reads and refreshes are coroutines that can outlast the page or the
 * visit, so they hold a QPointer and test it before touching a member.
 */
#include "audience/ui/AnalyticsPage.h"

#include "accounts/AccountSession.h"
#include "audience/AccountAnalytics.h"
#include "audience/AudienceStatus.h"
#include "audience/ui/AnalyticsChart.h"
#include "audience/ui/AnalyticsSettings.h"
#include "audience/ui/RankedPostList.h"
#include "base/Error.h"
#include "base/LocalTime.h"
#include "design/controls/PageHeading.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioGroupBox.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioScrollView.h"
#include "design/controls/StudioTabs.h"
#include "design/controls/StudioToggle.h"
#include "model/PlatformName.h"
#include "model/ScheduleDate.h"
#include "pages/Navigator.h"
#include "platform/PlatformServices.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QCoro/QCoroTask>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmere::audience {

namespace {

using Metric = AnalyticsReport::Metric;

} // namespace

// Creates the fixed widgets with empty texts and connects them; updatePage() at the end fills them
// in. Widgets whose content varies (the account row, the two chart boxes, the rank picker) get
// only a container here and are rebuilt inside it later.
AnalyticsPage::AnalyticsPage(Navigator& navigator, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
    , m_status(navigator.status<AudienceStatus>())
{
    setObjectName(QStringLiteral("pageFrame.") + rawValue(WorkspacePage::analytics));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    // Header: the heading, the progress of a running refresh and "Refresh".
    auto* header = new QHBoxLayout;
    header->addWidget(new PageHeading(QStringLiteral("Watch your work grow."),
                                      QStringLiteral("Track your audience and see how published posts perform."), 42),
                      1, Qt::AlignVCenter);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("analytics.progress"));
    // Equal minimum and maximum make Qt draw a busy bar with no percentage, as a refresh reports
    // no progress in steps.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(48);
    m_progress->setAccessibleName(QStringLiteral("Refreshing analytics"));
    header->addWidget(m_progress, 0, Qt::AlignVCenter);
    m_refresh = new StudioButton(QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"));
    m_refresh->setObjectName(QStringLiteral("analytics.refresh"));
    connect(m_refresh, &QPushButton::clicked, this, [this] { startRefresh(false); });
    header->addWidget(m_refresh, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // Summary: connected accounts and confirmed posts over every platform.
    auto* summary = new QHBoxLayout;
    summary->setSpacing(18);
    m_connectedCount = studioSecondaryLabel(QString(), StudioTextStyle::callout);
    m_connectedCount->setObjectName(QStringLiteral("analytics.connectedCount"));
    m_confirmedCount = studioSecondaryLabel(QString(), StudioTextStyle::callout);
    m_confirmedCount->setObjectName(QStringLiteral("analytics.confirmedCount"));
    summary->addWidget(m_connectedCount);
    summary->addWidget(m_confirmedCount);
    summary->addStretch(1);
    column->addLayout(summary);

    // Platform tabs and the date range.
    auto* platformRow = new QHBoxLayout;
    platformRow->setSpacing(12);
    m_tabs = new StudioTabs;
    m_tabs->setObjectName(QStringLiteral("analytics.platforms"));
    QVariantList tabs;
    // The tabs carry raw platform strings, since a QVariant list is what the control takes; the
    // handler below turns the string back with fromRaw() and ignores one that names no platform.
    for (SocialPlatform platform : allSocialPlatforms)
        tabs << rawValue(platform);
    m_tabs->setTabs(tabs, [](const QVariant& tab) { return platformName(tab.toString()); }, {},
                    [](const QVariant& tab) { return tab.toString(); });
    m_tabs->setSelection(rawValue(m_platform));
    connect(m_tabs, &StudioTabs::selectionEdited, this, [this](const QVariant& tab) {
        if (const auto platform = fromRaw<SocialPlatform>(tab.toString()))
            choosePlatform(*platform);
    });
    platformRow->addWidget(m_tabs, 1);
    // 0 stands for all time, here and in chartSpan(), which gives no span for it. The other values
    // are days, so 7 reads "7 days".
    m_show = new StudioChoicePicker(QStringLiteral("Show"), QVariantList{7, 30, 90, 0}, [](const QVariant& days) {
        return days.toInt() == 0 ? QStringLiteral("All time") : QString::number(days.toInt()) + QStringLiteral(" days");
    });
    m_show->setObjectName(QStringLiteral("analytics.interval"));
    // Set before the signal is connected, so the starting value cannot queue an update.
    m_show->setSelection(m_interval);
    connect(m_show, &StudioChoicePicker::selectionChanged, this, [this](const QVariant& days) {
        m_interval = days.toInt();
        scheduleUpdate();
    });
    platformRow->addWidget(m_show, 0, Qt::AlignVCenter);
    column->addLayout(platformRow);

    // The account, the daily snapshot and the connect prompt.
    m_accountRow = new QWidget;
    m_accountRow->setObjectName(QStringLiteral("analytics.accountRow"));
    m_accountRowLayout = new QVBoxLayout(m_accountRow);
    m_accountRowLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_accountRow);
    m_automatic = new StudioToggle(QStringLiteral("Save a daily snapshot while Quillmere is open"));
    m_automatic->setObjectName(QStringLiteral("analytics.automatic"));
    // Bound to clicked, which Qt emits for the user's action and not for setChecked(), so
    // updatePage() can set the switch without starting another change of the setting.
    connect(m_automatic, &QAbstractButton::clicked, this, [this](bool on) { flipAutomatic(on); });
    column->addWidget(m_automatic, 0, Qt::AlignLeft);
    m_connectPrompt = new QWidget;
    m_connectPrompt->setObjectName(QStringLiteral("analytics.connectPrompt"));
    auto* prompt = new QHBoxLayout(m_connectPrompt);
    prompt->setContentsMargins(0, 0, 0, 0);
    prompt->setSpacing(12);
    m_connectText = studioSecondaryLabel(QString(), {}, StudioTextWrap::words);
    m_connectText->setObjectName(QStringLiteral("analytics.connectText"));
    prompt->addWidget(m_connectText, 1);
    auto* openConnections = new StudioButton(QStringLiteral("Open Connections"));
    openConnections->setObjectName(QStringLiteral("analytics.openConnections"));
    connect(openConnections, &QPushButton::clicked, this, [this] {
        // The callback captures the navigator's pointer and not the page, so it stays valid even
        // if the page is gone when it runs.
        Navigator* navigator = &m_navigator;
        m_navigator.navigate([navigator] { navigator->showRoute(PageRoute{WorkspacePage::connections}); });
    });
    prompt->addWidget(openConnections);
    column->addWidget(m_connectPrompt);

    m_warningLines = studioSecondaryLabel(QString(), {}, StudioTextWrap::words);
    m_warningLines->setObjectName(QStringLiteral("analytics.warnings"));
    column->addWidget(m_warningLines);

    // The four summary cards.
    auto* cards = new QGridLayout;
    cards->setSpacing(12);
    // The order is a contract with updateCards(), which addresses the cards by number: 0
    // followers, 1 imported posts, 2 likes, 3 replies. A title moved here must move there too.
    const QStringList titles{QStringLiteral("Followers"), QStringLiteral("Imported posts"), QStringLiteral("Likes"),
                             QStringLiteral("Replies")};
    for (int index = 0; index < titles.size(); ++index) {
        auto* card = new StudioGroupBox;
        card->setObjectName(QStringLiteral("analytics.card.%1").arg(index));
        card->setMinimumWidth(95);
        card->contentLayout()->setSpacing(5);
        card->contentLayout()->addWidget(studioSecondaryLabel(titles[index], StudioTextStyle::caption));
        QFont valueFont = font();
        // Scaled from the page's own font, so the figures follow the user's font size: a 10 pt
        // font gives 16 pt.
        valueFont.setPointSizeF(valueFont.pointSizeF() * 1.6);
        valueFont.setWeight(QFont::DemiBold);
        QLabel* value = studioTextLabel(QString(), valueFont);
        QLabel* detail = studioSecondaryLabel(QString(), StudioTextStyle::caption2, StudioTextWrap::words);
        card->contentLayout()->addWidget(value);
        card->contentLayout()->addWidget(detail);
        card->setAccessibleName(titles[index]);
        // The three lists grow together, so one index finds a card, its figure and its detail
        // line.
        m_cards << card;
        m_cardValues << value;
        m_cardDetails << detail;
        cards->addWidget(card, 0, index);
        cards->setColumnStretch(index, 1);
    }
    column->addLayout(cards);

    m_notes = studioSecondaryLabel(QString(), StudioTextStyle::caption, StudioTextWrap::words);
    m_notes->setObjectName(QStringLiteral("analytics.notes"));
    column->addWidget(m_notes);

    m_followerBox = new StudioGroupBox(QStringLiteral("Follower growth"));
    m_followerBox->setObjectName(QStringLiteral("analytics.followers"));
    m_followerContent = new QWidget;
    // The layout installs itself on the widget, which then owns it. rebuildFollowerSection()
    // empties it but keeps it, and casts it back to QVBoxLayout, so its type must not change here
    // alone; the activity box below works the same way.
    new QVBoxLayout(m_followerContent);
    m_followerContent->layout()->setContentsMargins(0, 0, 0, 0);
    m_followerBox->contentLayout()->addWidget(m_followerContent);
    column->addWidget(m_followerBox);

    m_activityBox = new StudioGroupBox(QStringLiteral("Published with Quillmere"));
    m_activityBox->setObjectName(QStringLiteral("analytics.activity"));
    m_activityContent = new QWidget;
    new QVBoxLayout(m_activityContent);
    m_activityContent->layout()->setContentsMargins(0, 0, 0, 0);
    m_activityBox->contentLayout()->addWidget(m_activityContent);
    column->addWidget(m_activityBox);

    // Top posts: the header with "Rank by", then the rows.
    m_rankedHeader = new QWidget;
    auto* rankedHeader = new QHBoxLayout(m_rankedHeader);
    rankedHeader->setContentsMargins(0, 0, 0, 0);
    rankedHeader->addWidget(studioTextLabel(QStringLiteral("Top posts"), StudioTextStyle::headline));
    // The stretch comes before the picker that rebuildRankPicker() appends, which keeps "Rank by"
    // at the far end however often it is replaced.
    rankedHeader->addStretch(1);
    column->addWidget(m_rankedHeader);
    m_rankedList = new RankedPostList;
    m_rankedList->setObjectName(QStringLiteral("analytics.posts"));
    m_rankedList->setAccessibleName(QStringLiteral("Top posts"));
    // The list, the empty line and the "more" line start hidden; rebuildRankedPosts() decides
    // which of them show.
    m_rankedList->hide();
    column->addWidget(m_rankedList);
    m_rankedEmpty = studioSecondaryLabel(QStringLiteral("No imported posts in this range."));
    m_rankedEmpty->setObjectName(QStringLiteral("analytics.posts.empty"));
    m_rankedEmpty->hide();
    column->addWidget(m_rankedEmpty);
    m_rankedMore = studioSecondaryLabel(QString(), StudioTextStyle::caption);
    m_rankedMore->setObjectName(QStringLiteral("analytics.posts.more"));
    m_rankedMore->hide();
    column->addWidget(m_rankedMore);

    m_loadOlder = new StudioButton(QStringLiteral("Load older posts"));
    m_loadOlder->setObjectName(QStringLiteral("analytics.loadOlder"));
    connect(m_loadOlder, &QPushButton::clicked, this, [this] { startRefresh(true); });
    column->addWidget(m_loadOlder, 0, Qt::AlignLeft);
    column->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Kept as a member so that startFresh() can bring a new visit back to the top.
    m_scroll = StudioPage::scrolling(content);
    layout->addWidget(m_scroll);

    Workspace& workspace = m_navigator.workspace();
    // Marking the records stale is what makes the next update read them again. The settings and
    // refresh signals below only queue an update, so those redraw from the cached rows.
    connect(&workspace, &Workspace::recordsChanged, this, [this] {
        m_recordsStale = true;
        scheduleUpdate();
    });
    connect(&workspace, &Workspace::settingsChanged, this, &AnalyticsPage::scheduleUpdate);
    connect(&m_status, &AudienceStatus::refreshingAnalyticsChanged, this, &AnalyticsPage::scheduleUpdate);
    // A changed connection needs the keyring read again, not just a redraw; readAccounts() queues
    // the redraw itself once it has the result.
    connect(&m_navigator.status<accounts::AccountSession>(), &accounts::AccountSession::revisionChanged, this,
            &AnalyticsPage::readAccounts);
    // With the picker in place, updatePage() finds matching rank options and keeps it. The first
    // drawing has no connections yet, and the page is drawn again when readAccounts() finishes.
    rebuildRankPicker();
    updatePage();
    readAccounts();
}

AnalyticsPage::~AnalyticsPage()
{
    *m_alive = false;
}

void AnalyticsPage::registerIn(PageRegistry& registry)
{
    // The page is made without a parent, and only when the registry calls this function. The
    // analytics settings are registered along with it, so one call covers both.
    registry.add(WorkspacePage::analytics, [](Navigator& navigator) -> QWidget* { return new AnalyticsPage(navigator); });
    AnalyticsSettings::registerIn(registry);
}

AccountAnalytics AnalyticsPage::analytics() const
{
    // A new value on each call, bound to the navigator's workspace and the shared status.
    // startRefresh() hands its copy to a coroutine, so it does not depend on anything stored in
    // the page.
    return AccountAnalytics(m_navigator.workspace(), m_status, SocialTransport(m_navigator.services().http()),
                            &m_navigator.status<accounts::AccountSession>());
}

void AnalyticsPage::hideEvent(QHideEvent* event)
{
    // Hidden itself, not with the window or under a route: the window moved to another page.
    if (isHidden())
        m_left = true;
    QWidget::hideEvent(event);
}

void AnalyticsPage::showEvent(QShowEvent* event)
{
    // Leaving for another page outranks a missed update: startFresh() redraws anyway and clears
    // that flag. Otherwise a change that came while the page was out of sight is drawn now,
    // directly, so that no outdated frame is painted first. With neither flag set the page is
    // shown as it stands.
    if (std::exchange(m_left, false))
        startFresh();
    else if (std::exchange(m_missedUpdate, false))
        updatePage();
    QWidget::showEvent(event);
}

void AnalyticsPage::startFresh()
{
    // Raised first, so a refresh begun in an earlier visit no longer matches: one started in visit
    // 3 finds 4 and drops its warnings, even if the same platform and account are selected again.
    ++m_visit;
    m_missedUpdate = false;
    m_platform = SocialPlatform::x;
    m_accountSelection.clear();
    m_interval = 30;
    m_sort = Metric::engagement;
    m_warnings.clear();
    m_followerListOpen = false;
    // The range picker is reset by hand because updatePage() does not touch it; the tabs and the
    // rank picker are brought into line there.
    m_show->setSelection(m_interval);
    m_scroll->verticalScrollBar()->setValue(0);
    // Drawn before the page is painted, so the last visit's state never shows.
    updatePage();
    // Until this read ends the page goes on showing the connections found by the previous one.
    readAccounts();
}

void AnalyticsPage::readAccounts()
{
    // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
    // into the coroutine's frame, while captures would live in the lambda object, which is gone
    // after the first suspension.
    auto read = [](QPointer<AnalyticsPage> page, SecretStore* secrets) -> QCoro::Task<void> {
        const QMap<SocialPlatform, ManagedSocialAccount> found = co_await AccountAnalytics::savedConnections(*secrets);
        // The page may have been destroyed during the wait; the QPointer is then null and the
        // result is dropped.
        if (!page)
            co_return;
        page->m_accounts = found;
        page->m_accountsRead = true;
        page->scheduleUpdate();
    };
    QCoro::connect(read(this, &m_navigator.services().secrets()), this, [] {});
}

void AnalyticsPage::scheduleUpdate()
{
    // Any number of changes in one turn cost a single rebuild: the first queues the timer and the
    // rest return here. A save that raises several signals therefore draws the page once.
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_updateQueued = false;
        // The report reads every analytics row: a page out of sight builds it when it is shown again,
        // not after every save anywhere in the workspace.
        if (!isVisible()) {
            // showEvent() picks this up. The stale flag of the records is left as it is, so that
            // later update still reads what changed.
            m_missedUpdate = true;
            return;
        }
        updatePage();
    });
}

void AnalyticsPage::choosePlatform(SocialPlatform platform)
{
    // Choosing the current tab again must not lose the account, the ranking or the warnings.
    if (platform == m_platform)
        return;
    m_platform = platform;
    // An account id belongs to one platform, so it is dropped; with no selection updatePage()
    // falls back to the first account of the new one.
    m_accountSelection.clear();
    m_warnings.clear();
    // The ranking has to be one that rankOptions() offers for the platform, and score is offered
    // for Reddit alone. Moving from Reddit to another tab with score kept would leave the picker
    // without a matching entry.
    m_sort = platform == SocialPlatform::reddit ? Metric::score : Metric::engagement;
    scheduleUpdate();
}

// Returns a reference into the cache, which holds one platform at a time. It stays valid until
// updatePage() resets the cache after reading new records, or until a call for another platform
// replaces it.
const AnalyticsPage::SavedAccounts& AnalyticsPage::savedAccounts() const
{
    // One walk over the rows per read and platform: every update of a visit asks again.
    if (m_savedAccounts && m_savedAccounts->platform == m_platform)
        return *m_savedAccounts;
    SavedAccounts saved{m_platform, {}, {}};
    for (const WorkspaceRecord& record : m_records) {
        const bool receipt = record.kind == RecordKind::publication;
        // Receipts and analytics rows both name accounts, but only receipts are asked for a name
        // further down.
        if (!receipt && !record.kind.startsWith(QLatin1String("analytics-")))
            continue;
        if (record.platform() != m_platform)
            continue;
        const QString id = record[RecordField::accountId];
        if (id.isEmpty())
            continue;
        if (!saved.ids.contains(id))
            saved.ids << id;
        // The newest receipt that names the account gives its name, as records() holds them newest first.
        if (receipt && !saved.names.contains(id)) {
            // A receipt without a name is passed over, so an older one can still supply it: with
            // an empty newest name and "ada" in the one before, the account is called "ada".
            const QString name = record[QStringLiteral("accountName")];
            if (!name.isEmpty())
                saved.names.insert(id, name);
        }
    }
    // Sorted, so the account list keeps its order when newer records arrive; updatePage() takes
    // the first entry as its default.
    std::sort(saved.ids.begin(), saved.ids.end());
    m_savedAccounts = std::move(saved);
    return *m_savedAccounts;
}

QStringList AnalyticsPage::savedAccountIDs() const
{
    return savedAccounts().ids;
}

QString AnalyticsPage::accountName(const QString& id, const std::optional<ManagedSocialAccount>& connected, bool distinguish) const
{
    // The live connection knows the current name, so it wins over receipts, which hold the name
    // from the time of posting. The username is preferred and the display name fills in when it is
    // empty.
    if (connected && connected->id == id)
        return connected->username.isEmpty() ? connected->name : connected->username;
    if (const auto named = savedAccounts().names.constFind(id); named != savedAccounts().names.cend())
        return *named;
    QString name = QStringLiteral("Saved ") + platformName(rawValue(m_platform)) + QStringLiteral(" account");
    // Two accounts without a known name would read the same in the picker. The last four
    // characters of the id tell them apart, so an id ending in 0045 adds "0045" after the dot.
    if (distinguish)
        name += QStringLiteral(" \u00B7 ") + id.right(4);
    return name;
}

QStringList AnalyticsPage::refreshWarnings(const std::optional<WorkspaceRecord>& state, const QStringList& warnings)
{
    QStringList lines;
    if (state) {
        // The profile and the posts are separate steps, each with its own error field, so one can
        // fail and show its line while the other leaves none.
        for (const char* key : {"profileError", "postsError"}) {
            const QString text = (*state)[QLatin1String(key)];
            if (!text.isEmpty())
                lines << text;
        }
    }
    lines << warnings;
    // The first occurrence stays, so an error both stored and returned by the last refresh shows
    // once, in the stored errors' place.
    lines.removeDuplicates();
    return lines;
}

void AnalyticsPage::startRefresh(bool older)
{
    // The platform, account and visit are passed by value as they were at the click, to be
    // compared with the page's members after the wait. The analytics object is moved into the
    // frame and lives as long as the refresh does.
    auto run = [](QPointer<AnalyticsPage> page, AccountAnalytics analytics, Workspace* workspace, SocialPlatform platform,
                  QString selection, int visit, bool older) -> QCoro::Task<void> {
        QStringList warnings;
        std::optional<QString> failure;
        try {
            // Made before the wait: GCC 12 mishandles temporaries inside an awaited expression.
            const QDateTime now = workspace->now();
            warnings = co_await analytics.refresh(platform, older, now);
        } catch (const std::exception& error) {
            failure = errorDescription(error);
        }
        if (failure) {
            // A failure goes to the workspace and not to the page's warnings, so it is reported
            // even if the page has moved on or no longer exists.
            workspace->setError(*failure);
            co_return;
        }
        // Warnings of a platform, an account or a visit the writer has left behind are dropped.
        if (page && page->m_visit == visit && page->m_platform == platform && page->m_accountSelection == selection) {
            page->m_warnings = warnings;
            page->scheduleUpdate();
        }
    };
    // Nothing is drawn from here: the redraw follows from scheduleUpdate() above and from the
    // signals connected in the constructor.
    QCoro::connect(run(this, analytics(), &m_navigator.workspace(), m_platform, m_accountSelection, m_visit, older), this,
                   [] {});
}

void AnalyticsPage::flipAutomatic(bool on)
{
    auto run = [](QPointer<AnalyticsPage> page, QCoro::Task<void> switching) -> QCoro::Task<void> {
        co_await std::move(switching);
        // The switch shows what is stored, whatever happened.
        if (page)
            page->scheduleUpdate();
    };
    // The click has already flipped the switch on screen. The queued update sets it again from the
    // settings, which undoes the flip if the new value was not stored.
    QCoro::connect(run(this, switchAutomatic(analytics(), &m_navigator.workspace(), on, m_platform)), this, [] {});
}

} // namespace quillmere::audience
