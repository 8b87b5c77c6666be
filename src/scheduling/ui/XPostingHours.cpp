/*
 * Shows which of five set hours, today and tomorrow, hold an X post. setRecords() reduces the
 * workspace records to posts with a time and keeps them in m_posts; refresh() then builds the day
 * columns, for which xPostingHours() matches posts to hours and postingHourText() supplies the
 * words. The minute timer calls refresh() alone, so changed records show up only after another
 * setRecords(). The columns are thrown away and rebuilt each time, and no state may be kept in
 * their widgets.
 */
#include "scheduling/ui/XPostingHours.h"

#include "base/LocalTime.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioRule.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"
#include "model/ScheduleDate.h"
#include "model/XThreadText.h"
#include "scheduling/PostingPreferences.h"
#include "views/PostPreviewParts.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmere::scheduling {

namespace {

// Hours of the day, in the order of the rows. Each row covers one hour and the starts lie two
// apart, so a post at 10:30 appears in none of them.
constexpr int kHours[] = {9, 11, 13, 15, 17};
constexpr int kDayMinimumWidth = 200;

// The instant of `hour`:00 on `day` in `zone`: the next existing time inside a gap, the first of a
// repeated hour.
std::optional<QDateTime> localTime(QDate day, int hour, const QTimeZone& zone)
{
    const QDateTime wanted(day, QTime(hour, 0), zone);
    if (!wanted.isValid()) {
        // Inside a gap: the first minute after it that exists.
        for (int minutes = 1; minutes <= 180; ++minutes) {
            const QDateTime later(day, QTime(hour, 0).addSecs(minutes * 60), zone);
            // QTime::addSecs wraps at midnight: 23:00 plus 90 minutes gives 00:30 on the same day.
            // The second test rejects such a time, which would lie before the wanted hour.
            if (later.isValid() && later.time() >= QTime(hour, 0))
                return later;
        }
        // The caller leaves the row out. An invalid day ends here too, after all the tries.
        return std::nullopt;
    }
    // Qt picks the first of a repeated hour already; check the hour before for a repeat.
    return wanted;
}

} // namespace

QList<HourPost> xPostsHoldingHours(const QList<WorkspaceRecord>& records)
{
    QList<HourPost> posts;
    for (const WorkspaceRecord& record : records) {
        if (record.kind != QLatin1String("draft") || record.platform() != SocialPlatform::x)
            continue;
        const std::optional<ScheduleStatus> status = record.scheduleState();
        if (!holdsASlot(status) && !isOnItsWayOut(status))
            continue;
        const QJsonObject schedule = record.schedule();
        // The time of posting goes before the planned slot: a post planned for 9:00 and posted at
        // 11:05 fills the 11:00 row. Where neither value gives a date, the record is left out.
        std::optional<QDateTime> time = scheduleDate(schedule.value(QLatin1String("postedAt")).toString());
        if (!time)
            time = scheduleDate(schedule.value(QLatin1String("slotAt")).toString());
        if (time)
            posts.append(HourPost{*time, record});
    }
    return posts;
}

QList<PostingHour> xPostingHours(QDate day, const QList<HourPost>& posts, const QTimeZone& zone)
{
    QList<PostingHour> hours;
    for (const int hour : kHours) {
        const std::optional<QDateTime> at = localTime(day, hour, zone);
        if (!at)
            continue;
        const QDateTime start = at->addSecs(-(at->time().minute() * 60 + at->time().second()));
        const QDateTime end = start.addSecs(3600);
        PostingHour posting{start, end, std::nullopt};
        // The start belongs to the hour and the end does not, so a post at exactly 10:00 is
        // outside the 9:00 row. With two posts in one hour the first in list order is shown, which
        // need not be the earlier one.
        for (const HourPost& candidate : posts)
            if (candidate.time >= start && candidate.time < end) {
                posting.post = candidate.post;
                break;
            }
        hours.append(posting);
    }
    return hours;
}

QList<PostingHour> xPostingHours(QDate day, const QList<WorkspaceRecord>& records, const QTimeZone& zone)
{
    return xPostingHours(day, xPostsHoldingHours(records), zone);
}

QString postingHourText(const PostingHour& hour, const QDateTime& now)
{
    if (hour.post) {
        // A thread reads as its posts with a blank line between them, without the reply markers.
        const QString body = XThreadText::readable(hour.post->body());
        return body.isEmpty() ? hour.post->title() : body;
    }
    // An empty hour stays open until it has ended: the 9:00 row reads "Open" at 9:59 and "Nothing
    // posted" from 10:00.
    return hour.end <= now ? QStringLiteral("Nothing posted") : QStringLiteral("Open");
}

XPostingHoursView::XPostingHoursView(Now now, QWidget* parent)
    : QWidget(parent)
    , m_now(std::move(now))
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("schedule.xPostingHours"));
    auto* surface = new StudioSurface(14);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(surface);
    auto* column = new QVBoxLayout(surface);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(16);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    QLabel* title = library::plainLabel(QStringLiteral("X posting hours"), QuillmereTypography::titleFont(21));
    title->setAccessibleName(QStringLiteral("X posting hours"));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    titleRow->addWidget(library::mutedLabel(QStringLiteral("All projects"), studioTextFont(StudioTextStyle::caption)));
    column->addLayout(titleRow);
    m_body = column;
    // Once a minute is enough for an hour that has ended to change its text, and for the columns
    // to move on a day soon after midnight.
    m_timer->setInterval(60 * 1000);
    connect(m_timer, &QTimer::timeout, this, &XPostingHoursView::refresh);
    m_timer->start();
}

void XPostingHoursView::setRecords(const QList<WorkspaceRecord>& records)
{
    // Only the X posts that can fill an hour are kept between the minute's refreshes.
    m_posts = xPostsHoldingHours(records);
    refresh();
}

// Builds one day's column from m_posts and hands it over without a parent; the layout it is added
// to in refresh() takes it. The caller passes now in, so both columns are judged against the same
// moment.
QWidget* XPostingHoursView::dayColumn(const QString& name, QDate day, const QDateTime& now)
{
    auto* widget = new QWidget;
    widget->setMinimumWidth(kDayMinimumWidth);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->addWidget(library::plainLabel(name, studioTextFont(StudioTextStyle::callout, QFont::DemiBold)));
    head->addStretch(1);
    const QLocale locale;
    head->addWidget(library::mutedLabel(monthDayText(day, locale),
                                        studioTextFont(StudioTextStyle::caption)));
    column->addLayout(head);
    for (const PostingHour& hour : xPostingHours(day, m_posts, QTimeZone::systemTimeZone())) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("schedule.xPostingHours.row"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 3, 0, 3);
        line->setSpacing(8);
        QLabel* at = library::plainLabel(localtime::shortTimeText(hour.start.toLocalTime().time(), locale),
                                         studioTextFont(StudioTextStyle::callout));
        at->setMinimumWidth(52);
        line->addWidget(at);
        const QString text = postingHourText(hour, now);
        QLabel* what = library::mutedLabel(text, studioTextFont(StudioTextStyle::callout));
        what->setWordWrap(false);
        if (hour.post) {
            // Posted, or waiting for its slot.
            const QString symbol = hour.post->scheduleState() == ScheduleStatus::posted ? QStringLiteral("checkmark.circle")
                                                                                        : QStringLiteral("clock");
            QLabel* mark = studioSymbolLabel(symbol, 13);
            mark->setObjectName(QStringLiteral("schedule.xPostingHours.symbol"));
            mark->setProperty("symbol", symbol);
            line->addWidget(mark);
            // simplified() turns the line breaks of a thread into single spaces, so the row stays
            // one line, and the text is then cut to 220 pixels. The accessible name below is built
            // from the uncut text.
            what->setText(QFontMetrics(what->font()).elidedText(text.simplified(), Qt::ElideRight, 220));
            setStudioTextColor(what, palette().color(QPalette::WindowText));
        }
        line->addWidget(what, 1);
        row->setAccessibleName(at->text() + QStringLiteral(" ") + text);
        column->addWidget(row);
    }
    return widget;
}

void XPostingHoursView::refresh()
{
    const QDateTime now = m_now().toLocalTime();
    // Deleting the old widget also takes it out of m_body's layout, so the new one added at the
    // end lands in the same place under the title row.
    delete m_days;
    m_days = new QWidget;
    // Two columns of 200 plus 80 make 480 the narrowest width for side by side. A width of 0
    // counts as wide enough. resizeEvent() compares against the same sum, so the two must change
    // together.
    m_sideBySide = width() >= 2 * kDayMinimumWidth + 80 || width() == 0;
    QBoxLayout* layout = m_sideBySide ? static_cast<QBoxLayout*>(new QHBoxLayout(m_days))
                                      : static_cast<QBoxLayout*>(new QVBoxLayout(m_days));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(m_sideBySide ? 20 : 16);
    layout->addWidget(dayColumn(QStringLiteral("Today"), now.date(), now), 1, Qt::AlignTop);
    const QDate tomorrow = now.date().addDays(1);
    // Past the last date QDate can hold, addDays() gives an invalid date, and Today then stands
    // alone.
    if (tomorrow.isValid()) {
        auto* rule = new StudioRule(m_sideBySide ? Qt::Vertical : Qt::Horizontal);
        if (m_sideBySide)
            rule->setFixedHeight(177);
        layout->addWidget(rule);
        layout->addWidget(dayColumn(QStringLiteral("Tomorrow"), tomorrow, now), 1, Qt::AlignTop);
    }
    m_body->addWidget(m_days);
}

void XPostingHoursView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool fits = width() >= 2 * kDayMinimumWidth + 80;
    // Rebuilds only when the width crosses the limit, as from 479 to 480, not on each resize step.
    // The call is queued because refresh() deletes and creates child widgets, which should wait
    // until the resize has been handled; Qt drops it if the view is destroyed first.
    if (fits != m_sideBySide)
        QMetaObject::invokeMethod(this, &XPostingHoursView::refresh, Qt::QueuedConnection);
}

} // namespace quillmere::scheduling
