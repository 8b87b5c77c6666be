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

QString grouped(qint64 value)
{
    return QLocale().toString(value);
}

// A number with no fraction digits, as the writer's locale writes it.
QString formatted(double value)
{
    return QLocale().toString(value, 'f', 0);
}

QString abbreviatedDate(const QDateTime& at)
{
    return QLocale().toString(at.toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
}

QString abbreviatedDateTime(const QDateTime& at) { return localtime::dateTimeText(at); }

// The metrics a post row shows on the platform, in order.
QList<Metric> rowMetrics(SocialPlatform platform)
{
    if (platform == SocialPlatform::reddit)
        return {Metric::score, Metric::replies};
    return {Metric::likes, Metric::replies, Metric::shares, Metric::views};
}

QVariantList rankOptions(SocialPlatform platform)
{
    QVariantList options;
    for (Metric metric : AnalyticsReport::allMetrics) {
        if (metric != Metric::score || platform == SocialPlatform::reddit)
            options << rawValue(metric);
    }
    return options;
}

QWidget* clearBox(QWidget* box)
{
    for (QObject* child : box->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            widget->hide();
            widget->deleteLater();
        }
    }
    if (QLayout* layout = box->layout()) {
        while (QLayoutItem* item = layout->takeAt(0))
            delete item;
    }
    return box;
}

// The records the page reads: the analytics rows and the publication receipts, as records() holds
// them (newest row first). Before the lists are read the store picks them by their kinds, so that
// opening the page never reads every record; records() answers otherwise.
QList<WorkspaceRecord> pageRecords(const Workspace& workspace)
{
    static const QList<WorkspaceDatabase::SummaryPick> picks{
        {.kind = RecordKind::analyticsDay, .scheduleStates = {}, .longFormStates = {}},
        {.kind = RecordKind::analyticsPost, .scheduleStates = {}, .longFormStates = {}},
        {.kind = RecordKind::analyticsState, .scheduleStates = {}, .longFormStates = {}},
        {.kind = RecordKind::publication, .scheduleStates = {}, .longFormStates = {}}};
    return pickedOrListedRecords(workspace, picks);
}

} // namespace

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
    m_show = new StudioChoicePicker(QStringLiteral("Show"), QVariantList{7, 30, 90, 0}, [](const QVariant& days) {
        return days.toInt() == 0 ? QStringLiteral("All time") : QString::number(days.toInt()) + QStringLiteral(" days");
    });
    m_show->setObjectName(QStringLiteral("analytics.interval"));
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
    const QStringList titles{QStringLiteral("Followers"), QStringLiteral("Imported posts"), QStringLiteral("Likes"),
                             QStringLiteral("Replies")};
    for (int index = 0; index < titles.size(); ++index) {
        auto* card = new StudioGroupBox;
        card->setObjectName(QStringLiteral("analytics.card.%1").arg(index));
        card->setMinimumWidth(95);
        card->contentLayout()->setSpacing(5);
        card->contentLayout()->addWidget(studioSecondaryLabel(titles[index], StudioTextStyle::caption));
        QFont valueFont = font();
        valueFont.setPointSizeF(valueFont.pointSizeF() * 1.6);
        valueFont.setWeight(QFont::DemiBold);
        QLabel* value = studioTextLabel(QString(), valueFont);
        QLabel* detail = studioSecondaryLabel(QString(), StudioTextStyle::caption2, StudioTextWrap::words);
        card->contentLayout()->addWidget(value);
        card->contentLayout()->addWidget(detail);
        card->setAccessibleName(titles[index]);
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
    rankedHeader->addStretch(1);
    column->addWidget(m_rankedHeader);
    m_rankedList = new RankedPostList;
    m_rankedList->setObjectName(QStringLiteral("analytics.posts"));
    m_rankedList->setAccessibleName(QStringLiteral("Top posts"));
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
    m_scroll = StudioPage::scrolling(content);
    layout->addWidget(m_scroll);

    Workspace& workspace = m_navigator.workspace();
    connect(&workspace, &Workspace::recordsChanged, this, [this] {
        m_recordsStale = true;
        scheduleUpdate();
    });
    connect(&workspace, &Workspace::settingsChanged, this, &AnalyticsPage::scheduleUpdate);
    connect(&m_status, &AudienceStatus::refreshingAnalyticsChanged, this, &AnalyticsPage::scheduleUpdate);
    connect(&m_navigator.status<accounts::AccountSession>(), &accounts::AccountSession::revisionChanged, this,
            &AnalyticsPage::readAccounts);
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
    registry.add(WorkspacePage::analytics, [](Navigator& navigator) -> QWidget* { return new AnalyticsPage(navigator); });
    AnalyticsSettings::registerIn(registry);
}

AccountAnalytics AnalyticsPage::analytics() const
{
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
    if (std::exchange(m_left, false))
        startFresh();
    else if (std::exchange(m_missedUpdate, false))
        updatePage();
    QWidget::showEvent(event);
}

void AnalyticsPage::startFresh()
{
    ++m_visit;
    m_missedUpdate = false;
    m_platform = SocialPlatform::x;
    m_accountSelection.clear();
    m_interval = 30;
    m_sort = Metric::engagement;
    m_warnings.clear();
    m_followerListOpen = false;
    m_show->setSelection(m_interval);
    m_scroll->verticalScrollBar()->setValue(0);
    // Drawn before the page is painted, so the last visit's state never shows.
    updatePage();
    readAccounts();
}

void AnalyticsPage::readAccounts()
{
    auto read = [](QPointer<AnalyticsPage> page, SecretStore* secrets) -> QCoro::Task<void> {
        const QMap<SocialPlatform, ManagedSocialAccount> found = co_await AccountAnalytics::savedConnections(*secrets);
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
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_updateQueued = false;
        // The report reads every analytics row: a page out of sight builds it when it is shown again,
        // not after every save anywhere in the workspace.
        if (!isVisible()) {
            m_missedUpdate = true;
            return;
        }
        updatePage();
    });
}

void AnalyticsPage::choosePlatform(SocialPlatform platform)
{
    if (platform == m_platform)
        return;
    m_platform = platform;
    m_accountSelection.clear();
    m_warnings.clear();
    m_sort = platform == SocialPlatform::reddit ? Metric::score : Metric::engagement;
    scheduleUpdate();
}

const AnalyticsPage::SavedAccounts& AnalyticsPage::savedAccounts() const
{
    // One walk over the rows per read and platform: every update of a visit asks again.
    if (m_savedAccounts && m_savedAccounts->platform == m_platform)
        return *m_savedAccounts;
    SavedAccounts saved{m_platform, {}, {}};
    for (const WorkspaceRecord& record : m_records) {
        const bool receipt = record.kind == RecordKind::publication;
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
            const QString name = record[QStringLiteral("accountName")];
            if (!name.isEmpty())
                saved.names.insert(id, name);
        }
    }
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
    if (connected && connected->id == id)
        return connected->username.isEmpty() ? connected->name : connected->username;
    if (const auto named = savedAccounts().names.constFind(id); named != savedAccounts().names.cend())
        return *named;
    QString name = QStringLiteral("Saved ") + platformName(rawValue(m_platform)) + QStringLiteral(" account");
    if (distinguish)
        name += QStringLiteral(" \u00B7 ") + id.right(4);
    return name;
}

QStringList AnalyticsPage::refreshWarnings(const std::optional<WorkspaceRecord>& state, const QStringList& warnings)
{
    QStringList lines;
    if (state) {
        for (const char* key : {"profileError", "postsError"}) {
            const QString text = (*state)[QLatin1String(key)];
            if (!text.isEmpty())
                lines << text;
        }
    }
    lines << warnings;
    lines.removeDuplicates();
    return lines;
}

void AnalyticsPage::updatePage()
{
    Workspace& workspace = m_navigator.workspace();
    const std::optional<ManagedSocialAccount> connection =
        m_accounts.contains(m_platform) ? std::optional(m_accounts.value(m_platform)) : std::nullopt;
    // A second visit with no record changed meanwhile reads nothing again.
    if (std::exchange(m_recordsStale, false)) {
        m_records = pageRecords(workspace);
        m_savedAccounts.reset();
        m_reportBuilt.reset();
    }
    const QList<WorkspaceRecord>& records = m_records;

    QStringList accounts;
    if (connection)
        accounts << connection->id;
    for (const QString& id : savedAccountIDs()) {
        if (!connection || id != connection->id)
            accounts << id;
    }
    const std::optional<QString> selected = accounts.contains(m_accountSelection) ? std::optional(m_accountSelection)
                                            : accounts.isEmpty()                  ? std::nullopt
                                                                                  : std::optional(accounts.first());
    m_selectedConnection = connection && selected == connection->id ? connection : std::nullopt;
    const AccountAnalytics reader = analytics();
    const std::optional<WorkspaceRecord> state = selected ? reader.state(m_platform, *selected) : std::nullopt;
    const AnalyticsCapabilities can =
        m_selectedConnection ? AccountAnalytics::capabilities(m_platform, *m_selectedConnection) : AnalyticsCapabilities{};
    const bool canRefresh = m_selectedConnection && can.any();
    const bool refreshing = m_status.refreshingAnalytics().contains(m_platform);
    const QDateTime now = workspace.now();
    QDateTime minute = now;
    minute.setTime(QTime(now.time().hour(), now.time().minute()));
    ReportFacts reportFacts{m_platform, selected, m_interval, m_sort, minute};
    if (m_reportBuilt != reportFacts) {
        m_report = AnalyticsReport(records, m_platform, selected, m_interval, m_sort, now, AnalyticsReport::listedPosts);
        m_reportBuilt = std::move(reportFacts);
        m_reportTime = now;
    }

    m_progress->setVisible(refreshing);
    m_refresh->setEnabled(canRefresh && !refreshing);
    m_connectedCount->setText(QStringLiteral("%1 connected accounts").arg(m_accounts.size()));
    m_confirmedCount->setText(
        QStringLiteral("%1 confirmed posts").arg(AnalyticsReport::receipts(records).size()));
    m_tabs->setSelection(rawValue(m_platform));

    m_accountRow->setVisible(selected.has_value());
    rebuildAccountRow(accounts, selected.value_or(QString()), connection);

    m_automatic->setVisible(m_selectedConnection.has_value());
    {
        const QSignalBlocker quiet(m_automatic);
        m_automatic->setChecked(AccountAnalytics::automaticFor(workspace.settings(), m_platform, m_selectedConnection));
    }
    m_automatic->setEnabled(canRefresh && !refreshing);

    m_connectPrompt->setVisible(!canRefresh);
    m_connectText->setText(m_selectedConnection
                               ? QStringLiteral("This connection needs analytics read permission to refresh.")
                               : QString(QStringLiteral("Connect ") + platformName(rawValue(m_platform)) + QStringLiteral(" to refresh analytics.")));

    const QStringList warnings = refreshWarnings(state, m_warnings);
    m_warningLines->setText(warnings.join(QLatin1Char('\n')));
    m_warningLines->setVisible(!warnings.isEmpty());

    updateCards(state);

    QStringList notes;
    if (!m_report.posts.isEmpty()) {
        notes << QStringLiteral("The date range filters publication dates. Engagement totals use each post\u2019s lifetime counts at its last refresh.");
        if (m_report.latestFollowers && m_report.latestFollowers->accountPosts)
            notes << QStringLiteral("The platform reports ") + grouped(*m_report.latestFollowers->accountPosts) + QLatin1Char(' ')
                         + (m_platform == SocialPlatform::tiktok ? QStringLiteral("public videos") : QStringLiteral("posts"))
                         + QStringLiteral(" on this profile.");
    }
    m_notes->setText(notes.join(QLatin1Char('\n')));
    m_notes->setVisible(!notes.isEmpty());

    if (m_rankOptions != rankOptions(m_platform))
        rebuildRankPicker();
    if (m_rankPicker->selection() != QVariant(rawValue(m_sort)))
        m_rankPicker->setSelection(rawValue(m_sort));
    rebuildFollowerSection();
    rebuildActivitySection();
    rebuildRankedPosts();

    m_loadOlder->setVisible(m_selectedConnection && can.posts && state && !(*state)[QStringLiteral("cursor")].isEmpty());
    m_loadOlder->setEnabled(!refreshing);
}

void AnalyticsPage::rebuildAccountRow(const QStringList& accounts, const QString& selected,
                                      const std::optional<ManagedSocialAccount>& connection)
{
    if (accounts.size() < 2) {
        if (m_accountPicker) {
            m_accountPicker->hide();
            m_accountPicker->deleteLater();
            m_accountPicker = nullptr;
        }
        m_accountOptions.clear();
        m_accountNames.clear();
        if (!m_accountLabel) {
            m_accountLabel = studioTextLabel(QString(), StudioTextStyle::headline);
            m_accountLabel->setObjectName(QStringLiteral("analytics.accountName"));
            m_accountRowLayout->addWidget(m_accountLabel);
        }
        m_accountLabel->setText(selected.isEmpty() ? QString() : accountName(selected, connection, false));
        return;
    }
    if (m_accountLabel) {
        m_accountLabel->hide();
        m_accountLabel->deleteLater();
        m_accountLabel = nullptr;
    }
    // The labels too: the connection read from the keyring after the list was built names its account.
    QStringList names;
    for (const QString& id : accounts)
        names << accountName(id, connection, true);
    if (!m_accountPicker || m_accountOptions != accounts || m_accountNames != names) {
        if (m_accountPicker) {
            m_accountPicker->hide();
            m_accountPicker->deleteLater();
        }
        QVariantList options;
        QMap<QString, QString> labels;
        for (qsizetype index = 0; index < accounts.size(); ++index) {
            options << accounts[index];
            labels.insert(accounts[index], names[index]);
        }
        m_accountPicker = new StudioChoicePicker(QStringLiteral("Account"), options,
                                                 [labels](const QVariant& id) { return labels.value(id.toString()); });
        m_accountPicker->setObjectName(QStringLiteral("analytics.account"));
        connect(m_accountPicker, &StudioChoicePicker::selectionChanged, this, [this](const QVariant& id) {
            if (id.toString() == m_accountSelection)
                return;
            m_accountSelection = id.toString();
            m_warnings.clear();
            scheduleUpdate();
        });
        m_accountRowLayout->addWidget(m_accountPicker, 0, Qt::AlignLeft);
        m_accountOptions = accounts;
        m_accountNames = names;
    }
    if (m_accountPicker->selection() != QVariant(selected))
        m_accountPicker->setSelection(selected);
}

void AnalyticsPage::rebuildRankPicker()
{
    if (m_rankPicker) {
        m_rankPicker->hide();
        m_rankPicker->deleteLater();
    }
    m_rankOptions = rankOptions(m_platform);
    m_rankPicker = new StudioChoicePicker(QStringLiteral("Rank by"), m_rankOptions, [](const QVariant& raw) {
        const auto metric = fromRaw<Metric>(raw.toString());
        return metric ? metricTitle(*metric) : QString();
    });
    m_rankPicker->setObjectName(QStringLiteral("analytics.rankBy"));
    m_rankPicker->setSelection(rawValue(m_sort));
    connect(m_rankPicker, &StudioChoicePicker::selectionChanged, this, [this](const QVariant& raw) {
        const auto metric = fromRaw<Metric>(raw.toString());
        if (!metric || *metric == m_sort)
            return;
        m_sort = *metric;
        scheduleUpdate();
    });
    m_rankedHeader->layout()->addWidget(m_rankPicker);
}

void AnalyticsPage::updateCards(const std::optional<WorkspaceRecord>& state)
{
    const AnalyticsReport& report = m_report;
    const QString none = QStringLiteral("\u2014");
    auto show = [&](int index, const std::optional<QString>& value, const QString& detail) {
        m_cardValues[index]->setText(value.value_or(none));
        m_cardDetails[index]->setText(detail);
        m_cards[index]->setAccessibleDescription(value.value_or(none) + QStringLiteral(", ") + detail);
    };

    QString followersDetail;
    if (report.growth)
        followersDetail = (*report.growth >= 0 ? QStringLiteral("+") : QString()) + formatted(*report.growth) + QStringLiteral(" in range");
    else if (report.latestFollowers)
        followersDetail = QStringLiteral("Saved ") + abbreviatedDate(report.latestFollowers->at);
    else
        followersDetail = QStringLiteral("Awaiting first snapshot");
    show(0, report.latestFollowers ? std::optional(grouped(report.latestFollowers->count)) : std::nullopt, followersDetail);

    const bool postsTaken = !report.posts.isEmpty() || (state && !(*state)[QStringLiteral("postsAt")].isEmpty());
    show(1, postsTaken ? std::optional(grouped(report.posts.size())) : std::nullopt,
         report.oldestPostAt ? QString(QStringLiteral("Oldest ") + abbreviatedDate(*report.oldestPostAt)) : QStringLiteral("In selected range"));

    int index = 2;
    for (Metric metric : {Metric::likes, Metric::replies}) {
        const AnalyticsReport::Total total = report.total(metric);
        show(index++, total.value ? std::optional(formatted(*total.value)) : std::nullopt,
             QStringLiteral("%1 of %2 posts").arg(total.covered).arg(report.posts.size()));
    }
}

std::optional<std::pair<QDateTime, QDateTime>> AnalyticsPage::chartSpan() const
{
    if (m_interval <= 0)
        return std::nullopt;
    return std::pair(m_reportTime.addSecs(-qint64(m_interval) * 86'400), m_reportTime);
}

void AnalyticsPage::spanChosenRange(AnalyticsChart& chart) const
{
    if (const auto span = chartSpan())
        chart.setSpan(span->first, span->second);
}

void AnalyticsPage::rebuildFollowerSection()
{
    FollowerFacts facts{m_report.followers, m_followerListOpen, chartSpan()};
    if (m_followersBuilt == facts)
        return;
    m_followersBuilt = std::move(facts);
    auto* layout = static_cast<QVBoxLayout*>(clearBox(m_followerContent)->layout());
    const QList<AnalyticsReport::Followers>& followers = m_report.followers;
    if (followers.isEmpty()) {
        auto* empty = studioSecondaryLabel(QStringLiteral("No saved observations in this range"), StudioTextStyle::callout);
        empty->setObjectName(QStringLiteral("analytics.followers.empty"));
        layout->addWidget(empty);
        return;
    }
    if (followers.size() == 1) {
        auto* first = studioTextLabel(QStringLiteral("First snapshot: ") + grouped(followers.first().count) + QStringLiteral(" on ")
                                      + abbreviatedDate(followers.first().at));
        first->setObjectName(QStringLiteral("analytics.followers.first"));
        layout->addWidget(first);
        return;
    }
    auto* chart = new AnalyticsChart(AnalyticsChart::Shape::line, QStringLiteral("Follower growth"), 190);
    chart->setObjectName(QStringLiteral("analytics.followers.chart"));
    QList<AnalyticsChart::Point> points;
    QStringList spoken;
    for (const AnalyticsReport::Followers& seen : followers) {
        points.append({seen.at, double(seen.count)});
        spoken << abbreviatedDateTime(seen.at) + QStringLiteral(": ") + grouped(seen.count);
    }
    spanChosenRange(*chart);
    chart->setPoints(points, QStringLiteral("Followers, oldest first. ") + spoken.join(QStringLiteral("; ")) + QLatin1Char('.'));
    layout->addWidget(chart);

    auto* disclosure = new QToolButton;
    disclosure->setObjectName(QStringLiteral("analytics.followers.savedToggle"));
    disclosure->setText(QStringLiteral("Saved follower counts"));
    disclosure->setCheckable(true);
    disclosure->setChecked(m_followerListOpen);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setArrowType(m_followerListOpen ? Qt::DownArrow : Qt::RightArrow);
    disclosure->setAutoRaise(true);
    disclosure->setFocusPolicy(Qt::StrongFocus);
    connect(disclosure, &QToolButton::toggled, this, [this](bool open) {
        // The section is built again on the next turn, never inside its own button's signal.
        m_followerListOpen = open;
        scheduleUpdate();
    });
    layout->addWidget(disclosure, 0, Qt::AlignLeft);
    if (m_followerListOpen) {
        QStringList lines;
        for (auto it = followers.crbegin(); it != followers.crend(); ++it)
            lines << abbreviatedDateTime(it->at) + QStringLiteral("    ") + grouped(it->count);
        auto* list = studioTextLabel(lines.join(QLatin1Char('\n')), StudioTextStyle::callout, StudioTextWrap::words);
        list->setObjectName(QStringLiteral("analytics.followers.saved"));
        layout->addWidget(list);
    }
    layout->addWidget(studioSecondaryLabel(QStringLiteral("The line connects saved snapshots. Days between snapshots have no observation."),
                                           StudioTextStyle::caption, StudioTextWrap::words));
}

void AnalyticsPage::rebuildActivitySection()
{
    ActivityFacts facts{m_report.activity, m_report.confirmedCount, m_report.replyCount, chartSpan()};
    if (m_activityBuilt == facts)
        return;
    m_activityBuilt = std::move(facts);
    auto* layout = static_cast<QVBoxLayout*>(clearBox(m_activityContent)->layout());
    if (m_report.activity.isEmpty()) {
        auto* empty = studioSecondaryLabel(QStringLiteral("No confirmed posts in this range."));
        empty->setObjectName(QStringLiteral("analytics.activity.empty"));
        layout->addWidget(empty);
        return;
    }
    auto* chart = new AnalyticsChart(AnalyticsChart::Shape::dailyBars, QStringLiteral("Published with Quillmere"), 145);
    chart->setObjectName(QStringLiteral("analytics.activity.chart"));
    QList<AnalyticsChart::Point> points;
    QStringList spoken;
    for (const AnalyticsReport::Activity& day : m_report.activity) {
        points.append({day.day, double(day.count)});
        spoken << QLocale().toString(day.day.toUTC().date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(": ")
                      + QString::number(day.count);
    }
    spanChosenRange(*chart);
    chart->setPoints(points, QStringLiteral("Confirmed posts per UTC day. ") + spoken.join(QStringLiteral("; ")) + QLatin1Char('.'));
    layout->addWidget(chart);
    auto* caption = studioSecondaryLabel(QStringLiteral("%1 confirmed posts \u00B7 %2 replies \u00B7 UTC")
                                             .arg(m_report.confirmedCount)
                                             .arg(m_report.replyCount),
                                         StudioTextStyle::caption);
    caption->setObjectName(QStringLiteral("analytics.activity.caption"));
    layout->addWidget(caption);
}

void AnalyticsPage::rebuildRankedPosts()
{
    const QList<AnalyticsReport::Post>& posts = m_report.posts;
    RankedFacts facts{m_platform, posts.size(), {}};
    for (qsizetype index = 0; index < std::min<qsizetype>(posts.size(), AnalyticsReport::listedPosts); ++index)
        facts.records.append(posts[index].record);
    if (m_rankedBuilt == facts)
        return;
    m_rankedBuilt = std::move(facts);
    const QString name = platformName(rawValue(m_platform));
    QList<RankedPost> rows;
    for (qsizetype index = 0; index < std::min<qsizetype>(posts.size(), AnalyticsReport::listedPosts); ++index) {
        const AnalyticsReport::Post& post = posts[index];
        RankedPost row;
        row.date = QLocale().toString(post.publishedAt.toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
        if (const auto observed = scheduleDate(post.record[QStringLiteral("observedAt")]))
            row.refreshed = QStringLiteral("Metrics refreshed ") + abbreviatedDateTime(*observed);
        const QString text = post.record.body();
        row.text = text.isEmpty() ? QStringLiteral("Media post") : text;
        QStringList values;
        for (Metric metric : rowMetrics(m_platform)) {
            const auto value = post.value(metric);
            values << metricTitle(metric) + QLatin1Char(' ') + (value ? formatted(*value) : QStringLiteral("\u2014"));
        }
        row.metrics = values.join(QStringLiteral("    "));
        // The link passes the host check of the page's platform again when shown, whatever was stored.
        const QUrl url(post.record[RecordField::url], QUrl::StrictMode);
        if (AccountAnalytics::isPostLink(m_platform, url)) {
            row.link = url;
            row.linkTitle = QStringLiteral("View on ") + name;
        }
        rows.append(std::move(row));
    }
    m_rankedList->posts().setPosts(rows);
    m_rankedList->setAccessibleDescription(QStringLiteral("Enter opens the current post on ") + name + QLatin1Char('.'));
    m_rankedList->setVisible(!rows.isEmpty());
    m_rankedEmpty->setVisible(posts.isEmpty());
    m_rankedMore->setText(QStringLiteral("Showing the top 50 of %1 imported posts.").arg(posts.size()));
    m_rankedMore->setVisible(posts.size() > AnalyticsReport::listedPosts);
}

void AnalyticsPage::startRefresh(bool older)
{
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
            workspace->setError(*failure);
            co_return;
        }
        // Warnings of a platform, an account or a visit the writer has left behind are dropped.
        if (page && page->m_visit == visit && page->m_platform == platform && page->m_accountSelection == selection) {
            page->m_warnings = warnings;
            page->scheduleUpdate();
        }
    };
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
    QCoro::connect(run(this, switchAutomatic(analytics(), &m_navigator.workspace(), on, m_platform)), this, [] {});
}

} // namespace quillmere::audience
