// What the analytics page shows of the stored records, built again from them whenever they change:
// the account row, the warnings and notes, the figure cards, the follower and activity charts, and
// the posts ranked by the chosen metric.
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

// Writes a whole number with the locale's digit grouping, for example 12345 as 12,345 in US
// English.
QString grouped(qint64 value)
{
    return QLocale().toString(value);
}

// A number with no fraction digits, as the writer's locale writes it.
QString formatted(double value)
{
    // Precision 0 rounds and does not cut off: 1234.6 becomes 1,235 in US English.
    return QLocale().toString(value, 'f', 0);
}

// The day is the writer's local one, so an observation at 23:30 UTC is dated the next day in a
// zone two hours ahead. The month name follows the locale; the order of the parts is fixed by the
// pattern.
QString abbreviatedDate(const QDateTime& at)
{
    return QLocale().toString(at.toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
}

QString abbreviatedDateTime(const QDateTime& at) { return localtime::dateTimeText(at); }

// The metrics a post row shows on the platform, in order.
QList<Metric> rowMetrics(SocialPlatform platform)
{
    // Reddit rows lead with the score, the same metric choosePlatform() ranks them by at first.
    if (platform == SocialPlatform::reddit)
        return {Metric::score, Metric::replies};
    return {Metric::likes, Metric::replies, Metric::shares, Metric::views};
}

// Lists the raw metric values in the report's order, leaving out score except for Reddit.
// updatePage() also compares the result with m_rankOptions to learn whether the picker still fits.
QVariantList rankOptions(SocialPlatform platform)
{
    QVariantList options;
    for (Metric metric : AnalyticsReport::allMetrics) {
        if (metric != Metric::score || platform == SocialPlatform::reddit)
            options << rawValue(metric);
    }
    return options;
}

// Empties a section before it is filled again, but keeps the box and its layout. It returns the
// box so that the caller can go straight on to its layout.
QWidget* clearBox(QWidget* box)
{
    // children() also holds the layout, which is a QObject but not a widget; the cast leaves it
    // alone.
    for (QObject* child : box->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            // Deletion waits for the event loop, as a widget may still be handling an event.
            // Hiding it at once keeps the old content from showing beside the new until then.
            widget->hide();
            widget->deleteLater();
        }
    }
    if (QLayout* layout = box->layout()) {
        // A layout item does not own its widget, so deleting the item frees only the entry.
        // takeAt(0) returns null once the layout is empty, which ends the loop.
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
    // These four kinds are all the page gets from the records: a row of another kind would have to
    // be added here before a section or savedAccounts() could see it. The state rows are included
    // because they name accounts too.
    static const QList<WorkspaceDatabase::SummaryPick> picks{
        {.kind = RecordKind::analyticsDay, .scheduleStates = {}, .longFormStates = {}},
        {.kind = RecordKind::analyticsPost, .scheduleStates = {}, .longFormStates = {}},
        {.kind = RecordKind::analyticsState, .scheduleStates = {}, .longFormStates = {}},
        {.kind = RecordKind::publication, .scheduleStates = {}, .longFormStates = {}}};
    return pickedOrListedRecords(workspace, picks);
}

} // namespace

// Works from the inside out: the records, then the accounts and the selected one, then the report,
// and only then the widgets. The cards, notes and sections all read m_report, so they must come
// after it is built. It can be called at any time; whatever has not changed is kept.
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

    // The connected account comes first, then the saved ids in their sorted order, without
    // repeating it. With connection b and saved ids a, b, c the list is b, a, c.
    QStringList accounts;
    if (connection)
        accounts << connection->id;
    for (const QString& id : savedAccountIDs()) {
        if (!connection || id != connection->id)
            accounts << id;
    }
    // The fallback to the first account is not written back to m_accountSelection. That way the
    // page can begin with a saved account and move to the connected one once the keyring has been
    // read, while an account the writer picked stays selected as long as it is listed. With no
    // account at all there is no selection.
    const std::optional<QString> selected = accounts.contains(m_accountSelection) ? std::optional(m_accountSelection)
                                            : accounts.isEmpty()                  ? std::nullopt
                                                                                  : std::optional(accounts.first());
    // Stays empty when the selected account is known only from stored records. Such an account can
    // be looked at, but the refresh, the daily switch and older posts are not offered for it.
    m_selectedConnection = connection && selected == connection->id ? connection : std::nullopt;
    const AccountAnalytics reader = analytics();
    const std::optional<WorkspaceRecord> state = selected ? reader.state(m_platform, *selected) : std::nullopt;
    const AnalyticsCapabilities can =
        m_selectedConnection ? AccountAnalytics::capabilities(m_platform, *m_selectedConnection) : AnalyticsCapabilities{};
    const bool canRefresh = m_selectedConnection && can.any();
    // Asked per platform, so a refresh on one tab does not disable the buttons on another.
    const bool refreshing = m_status.refreshingAnalytics().contains(m_platform);
    const QDateTime now = workspace.now();
    QDateTime minute = now;
    // Cuts the seconds off, so 14:37:42 becomes 14:37:00 and several updates within that minute
    // compare equal. With the exact time in the facts, no two updates would match and the report
    // would be built each time.
    minute.setTime(QTime(now.time().hour(), now.time().minute()));
    ReportFacts reportFacts{m_platform, selected, m_interval, m_sort, minute};
    if (m_reportBuilt != reportFacts) {
        // The report gets the exact time, and m_reportTime keeps that same value so that the
        // charts end where the report does.
        m_report = AnalyticsReport(records, m_platform, selected, m_interval, m_sort, now, AnalyticsReport::listedPosts);
        m_reportBuilt = std::move(reportFacts);
        m_reportTime = now;
    }

    m_progress->setVisible(refreshing);
    m_refresh->setEnabled(canRefresh && !refreshing);
    // The map holds one connection per platform, so this counts connected platforms and does not
    // depend on the selected tab.
    m_connectedCount->setText(QStringLiteral("%1 connected accounts").arg(m_accounts.size()));
    // Counted from the records and not from the report, so neither the chosen account nor the date
    // range changes it.
    m_confirmedCount->setText(
        QStringLiteral("%1 confirmed posts").arg(AnalyticsReport::receipts(records).size()));
    m_tabs->setSelection(rawValue(m_platform));

    m_accountRow->setVisible(selected.has_value());
    rebuildAccountRow(accounts, selected.value_or(QString()), connection);

    m_automatic->setVisible(m_selectedConnection.has_value());
    {
        // Blocks the switch's signals while it is set from the settings, so that a redraw is not
        // taken for the writer's change. The inner braces end the block before the next step.
        const QSignalBlocker quiet(m_automatic);
        m_automatic->setChecked(AccountAnalytics::automaticFor(workspace.settings(), m_platform, m_selectedConnection));
    }
    m_automatic->setEnabled(canRefresh && !refreshing);

    // Shown whenever a refresh is impossible, for two reasons with different texts: the selected
    // account is connected but lacks permission, or it is not the platform's connection.
    m_connectPrompt->setVisible(!canRefresh);
    m_connectText->setText(m_selectedConnection
                               ? QStringLiteral("This connection needs analytics read permission to refresh.")
                               : QString(QStringLiteral("Connect ") + platformName(rawValue(m_platform)) + QStringLiteral(" to refresh analytics.")));

    // Step errors come from the stored state and so outlast the visit; m_warnings holds only what
    // the last refresh of this visit returned.
    const QStringList warnings = refreshWarnings(state, m_warnings);
    m_warningLines->setText(warnings.join(QLatin1Char('\n')));
    m_warningLines->setVisible(!warnings.isEmpty());

    updateCards(state);

    QStringList notes;
    // Both notes explain figures of imported posts, so they are left out when the range holds
    // none.
    if (!m_report.posts.isEmpty()) {
        notes << QStringLiteral("The date range filters publication dates. Engagement totals use each post\u2019s lifetime counts at its last refresh.");
        if (m_report.latestFollowers && m_report.latestFollowers->accountPosts)
            notes << QStringLiteral("The platform reports ") + grouped(*m_report.latestFollowers->accountPosts) + QLatin1Char(' ')
                         + (m_platform == SocialPlatform::tiktok ? QStringLiteral("public videos") : QStringLiteral("posts"))
                         + QStringLiteral(" on this profile.");
    }
    m_notes->setText(notes.join(QLatin1Char('\n')));
    m_notes->setVisible(!notes.isEmpty());

    // Only a move to or from Reddit changes the options; between other platforms the picker is
    // kept and just its selection is brought up to date.
    if (m_rankOptions != rankOptions(m_platform))
        rebuildRankPicker();
    // choosePlatform() and startFresh() change m_sort without touching the picker, so the two are
    // matched here. The picker's handler ignores a value equal to m_sort, so this cannot start a
    // round of updates.
    if (m_rankPicker->selection() != QVariant(rawValue(m_sort)))
        m_rankPicker->setSelection(rawValue(m_sort));
    rebuildFollowerSection();
    rebuildActivitySection();
    rebuildRankedPosts();

    // Needs a connection that may read posts and a stored cursor to go on from. Without a state
    // record or with an empty cursor there is nothing older to ask for, and the button is hidden.
    m_loadOlder->setVisible(m_selectedConnection && can.posts && state && !(*state)[QStringLiteral("cursor")].isEmpty());
    m_loadOlder->setEnabled(!refreshing);
}

// Shows a plain label for up to one account and a picker from two on, and removes one before
// making the other, so the row never holds both.
void AnalyticsPage::rebuildAccountRow(const QStringList& accounts, const QString& selected,
                                      const std::optional<ManagedSocialAccount>& connection)
{
    if (accounts.size() < 2) {
        if (m_accountPicker) {
            m_accountPicker->hide();
            m_accountPicker->deleteLater();
            // Cleared at once because the deletion comes later; a pointer left set would make the
            // next update use a widget about to go.
            m_accountPicker = nullptr;
        }
        m_accountOptions.clear();
        m_accountNames.clear();
        if (!m_accountLabel) {
            m_accountLabel = studioTextLabel(QString(), StudioTextStyle::headline);
            m_accountLabel->setObjectName(QStringLiteral("analytics.accountName"));
            m_accountRowLayout->addWidget(m_accountLabel);
        }
        // A lone account needs no id digits to tell it apart. With no account the text is empty,
        // and updatePage() has hidden the row.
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
    // A picker that still fits is kept, so an unrelated update does not close it or take its
    // focus. Changed ids or changed names both need a new one, as the options and labels are fixed
    // when it is made.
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
        // The label function holds its own copy of the map, because it is called long after this
        // method has returned.
        m_accountPicker = new StudioChoicePicker(QStringLiteral("Account"), options,
                                                 [labels](const QVariant& id) { return labels.value(id.toString()); });
        m_accountPicker->setObjectName(QStringLiteral("analytics.account"));
        // Only the members change here and the update is queued, so the picker is not replaced
        // while it is still sending its signal. Warnings belong to the account they were raised
        // for and are dropped with it.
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
    // Follows the account in use, which can be the default and not a choice: if the selected id
    // has disappeared from the records, the picker moves to the first account.
    if (m_accountPicker->selection() != QVariant(selected))
        m_accountPicker->setSelection(selected);
}

// Replaces the picker as a whole, since its options are set when it is made. The constructor calls
// it once, when there is no old picker to remove, and updatePage() calls it when the platform's
// options differ.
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
    // Set before the signal is connected, so making a new picker does not count as a choice of
    // ranking.
    m_rankPicker->setSelection(rawValue(m_sort));
    connect(m_rankPicker, &StudioChoicePicker::selectionChanged, this, [this](const QVariant& raw) {
        const auto metric = fromRaw<Metric>(raw.toString());
        // An unknown value is ignored, and so is the current one, which would only queue a
        // needless update.
        if (!metric || *metric == m_sort)
            return;
        m_sort = *metric;
        // Sorting is the report's work: the sort is part of ReportFacts, so the queued update
        // builds the report again in the new order.
        scheduleUpdate();
    });
    m_rankedHeader->layout()->addWidget(m_rankPicker);
}

// Fills the four cards by number, in the order the constructor made them. The state record is
// needed only to tell an import that found nothing from one that has not happened.
void AnalyticsPage::updateCards(const std::optional<WorkspaceRecord>& state)
{
    const AnalyticsReport& report = m_report;
    const QString none = QStringLiteral("\u2014");
    auto show = [&](int index, const std::optional<QString>& value, const QString& detail) {
        // A dash means the figure is not known, which must stay distinct from a real 0.
        m_cardValues[index]->setText(value.value_or(none));
        m_cardDetails[index]->setText(detail);
        // Gives a screen reader the figure and its detail in one phrase; the card's title is
        // already its accessible name.
        m_cards[index]->setAccessibleDescription(value.value_or(none) + QStringLiteral(", ") + detail);
    };

    QString followersDetail;
    // The plus is added by hand and the minus comes from the number format: 12 gives "+12 in
    // range", 0 gives "+0 in range". Without a growth figure the date of the latest count is
    // shown, and without any count the wait for a first one.
    if (report.growth)
        followersDetail = (*report.growth >= 0 ? QStringLiteral("+") : QString()) + formatted(*report.growth) + QStringLiteral(" in range");
    else if (report.latestFollowers)
        followersDetail = QStringLiteral("Saved ") + abbreviatedDate(report.latestFollowers->at);
    else
        followersDetail = QStringLiteral("Awaiting first snapshot");
    show(0, report.latestFollowers ? std::optional(grouped(report.latestFollowers->count)) : std::nullopt, followersDetail);

    // Posts in the range prove an import. If there are none, a stored postsAt still does, so the
    // card shows 0 after an import that left the range empty and a dash before the first.
    const bool postsTaken = !report.posts.isEmpty() || (state && !(*state)[QStringLiteral("postsAt")].isEmpty());
    show(1, postsTaken ? std::optional(grouped(report.posts.size())) : std::nullopt,
         report.oldestPostAt ? QString(QStringLiteral("Oldest ") + abbreviatedDate(*report.oldestPostAt)) : QStringLiteral("In selected range"));

    int index = 2;
    for (Metric metric : {Metric::likes, Metric::replies}) {
        const AnalyticsReport::Total total = report.total(metric);
        // The detail tells how much of the range the total rests on: if 8 of 10 posts are covered,
        // it reads "8 of 10 posts".
        show(index++, total.value ? std::optional(formatted(*total.value)) : std::nullopt,
             QStringLiteral("%1 of %2 posts").arg(total.covered).arg(report.posts.size()));
    }
}

// Runs back from m_reportTime and not from the current time. The span is part of the facts the
// chart sections compare, so a moving end would make each update rebuild both charts.
std::optional<std::pair<QDateTime, QDateTime>> AnalyticsPage::chartSpan() const
{
    if (m_interval <= 0)
        return std::nullopt;
    // Days of 86,400 seconds: 7 days go back 604,800 seconds. The cast makes the product 64 bits
    // wide before it is negated and multiplied.
    return std::pair(m_reportTime.addSecs(-qint64(m_interval) * 86'400), m_reportTime);
}

void AnalyticsPage::spanChosenRange(AnalyticsChart& chart) const
{
    // For all time no span is set, which leaves the chart to its own points.
    if (const auto span = chartSpan())
        chart.setSpan(span->first, span->second);
}

// Rebuilds the box only if the observations, the open list or the span differ from the last time.
// The facts start out empty, so the first call builds the box even when the report has no
// followers.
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
    // A single observation makes no line, so it is written out. The chart, the list of saved
    // counts and its button need at least two.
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
    // Points and text are collected in one pass, so the description given to the chart names the
    // same values in the same order as the line.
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
    // Set before toggled is connected. The button is new after each rebuild and would otherwise
    // report its restored state as a click and queue another update.
    disclosure->setChecked(m_followerListOpen);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setArrowType(m_followerListOpen ? Qt::DownArrow : Qt::RightArrow);
    disclosure->setAutoRaise(true);
    disclosure->setFocusPolicy(Qt::StrongFocus);
    connect(disclosure, &QToolButton::toggled, this, [this](bool open) {
        // The section is built again on the next turn, never inside its own button's signal.
        m_followerListOpen = open;
        // The changed flag is part of FollowerFacts, so the queued update sees a difference and
        // rebuilds the section with the list open or closed.
        scheduleUpdate();
    });
    layout->addWidget(disclosure, 0, Qt::AlignLeft);
    if (m_followerListOpen) {
        QStringList lines;
        // The chart runs oldest first, but the list is walked backwards so that the newest count
        // stands on top.
        for (auto it = followers.crbegin(); it != followers.crend(); ++it)
            lines << abbreviatedDateTime(it->at) + QStringLiteral("    ") + grouped(it->count);
        auto* list = studioTextLabel(lines.join(QLatin1Char('\n')), StudioTextStyle::callout, StudioTextWrap::words);
        list->setObjectName(QStringLiteral("analytics.followers.saved"));
        layout->addWidget(list);
    }
    layout->addWidget(studioSecondaryLabel(QStringLiteral("The line connects saved snapshots. Days between snapshots have no observation."),
                                           StudioTextStyle::caption, StudioTextWrap::words));
}

// Works like the follower section. The two totals belong to the facts because the caption shows
// them, so a change in either redraws the box even if the bars stay the same.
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
        // Each bar is a UTC day and is named in UTC, unlike the other dates on the page. In local
        // time, a day starting at midnight UTC on 1 May would be called 30 April in a zone five
        // hours behind.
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

// Turns the report's posts, already ranked, into the rows of the list. It does no sorting of its
// own and takes them from the top up to the report's limit.
void AnalyticsPage::rebuildRankedPosts()
{
    const QList<AnalyticsReport::Post>& posts = m_report.posts;
    // The metric is not among the facts, as a new ranking shows in the order of the records. The
    // full count is, because the line under the list gives it and it can change while the listed
    // rows do not.
    RankedFacts facts{m_platform, posts.size(), {}};
    // The type is spelled out because std::min needs both arguments to have the same one. The loop
    // below uses the same bound, so the facts cover exactly the rows drawn.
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
        // A missing or unreadable time gives no value, and the row then has no refresh line.
        if (const auto observed = scheduleDate(post.record[QStringLiteral("observedAt")]))
            row.refreshed = QStringLiteral("Metrics refreshed ") + abbreviatedDateTime(*observed);
        const QString text = post.record.body();
        // A post can consist of media alone; without this text its row would have no title.
        row.text = text.isEmpty() ? QStringLiteral("Media post") : text;
        QStringList values;
        for (Metric metric : rowMetrics(m_platform)) {
            const auto value = post.value(metric);
            // As on the cards, a dash marks a metric the record does not hold, so it is not
            // mistaken for 0.
            values << metricTitle(metric) + QLatin1Char(' ') + (value ? formatted(*value) : QStringLiteral("\u2014"));
        }
        row.metrics = values.join(QStringLiteral("    "));
        // The link passes the host check of the page's platform again when shown, whatever was stored.
        const QUrl url(post.record[RecordField::url], QUrl::StrictMode);
        // A link that fails the check leaves both fields empty, and the row is listed without one.
        if (AccountAnalytics::isPostLink(m_platform, url)) {
            row.link = url;
            row.linkTitle = QStringLiteral("View on ") + name;
        }
        rows.append(std::move(row));
    }
    // The whole list is replaced, which is why the comparison above matters: an update that
    // changes nothing here leaves the rows alone.
    m_rankedList->posts().setPosts(rows);
    m_rankedList->setAccessibleDescription(QStringLiteral("Enter opens the current post on ") + name + QLatin1Char('.'));
    m_rankedList->setVisible(!rows.isEmpty());
    // The header and "Rank by" stay in place, and this line stands where the list would be when
    // the range has no posts.
    m_rankedEmpty->setVisible(posts.isEmpty());
    m_rankedMore->setText(QStringLiteral("Showing the top 50 of %1 imported posts.").arg(posts.size()));
    // Needed only when posts were left out; if all of them fit, the list speaks for itself.
    m_rankedMore->setVisible(posts.size() > AnalyticsReport::listedPosts);
}

} // namespace quillmere::audience
