/*
 * Lets the writer pick when a draft is posted, either to the minute or as a preferred hour with a
 * posting minute, and then stores that time or hands it to a review page. The constructor builds
 * the controls, the first show reads LinkedIn destinations where needed, and appear then fills in
 * the starting times. Edits go into members, and refresh copies these to the widgets and decides
 * what is visible and enabled. The schedule method works out the slot from the same members. Work
 * that waits holds the page through a QPointer, since the page can close meanwhile.
 */
#include "scheduling/ui/ScheduleTimePage.h"

#include "accounts/ManagedSocialAccounts.h"
#include "base/LocalTime.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioDateTimePicker.h"
#include "design/controls/StudioExternalLink.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioLabeledChoice.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioLinks.h"
#include "design/controls/StudioScheduleCalendar.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioTextStyles.h"
#include "model/ScheduleDate.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "pages/RoutePageLayout.h"
#include "platform/PlatformServices.h"
#include "publishing/PostVideo.h"
#include "publishing/PublicationRoutes.h"
#include "records/SchedulingStatus.h"
#include "scheduling/PostScheduling.h"
#include "scheduling/PostingPreferences.h"
#include "scheduling/ScheduleRecords.h"
#include "scheduling/WorkspaceScheduling.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

#include <QCoro/QCoroTask>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QTimer>
#include <QTimeZone>
#include <QVBoxLayout>

namespace quillmere::scheduling {

namespace {

// The date has a fixed pattern while the time follows the locale, so nine in the morning on 5
// March 2030 reads "Mar 5, 2030, 9:00 AM" in US English and can end in "09:00" elsewhere.
QString hourLabel(const QDateTime& at)
{
    const localtime::Parts parts = localtime::parts(at);
    const QLocale locale;
    return locale.toString(parts.date, QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
        + locale.toString(parts.time, QLocale::ShortFormat);
}

// Gives 61 choices: -1, which stands for an automatic choice, and the minutes 0 to 59. The -1
// travels unchanged through m_chosenMinute to preferredPostingDate.
QVariantList minuteOptions()
{
    QVariantList options;
    for (int minute = -1; minute <= 59; ++minute)
        options << minute;
    return options;
}

} // namespace

ScheduleTimePage::ScheduleTimePage(ScheduleTimeRoute route, Navigator& navigator, QWidget* parent)
    : QWidget(parent)
    , m_route(std::move(route))
    , m_navigator(navigator)
{
    setObjectName(QStringLiteral("scheduleTime"));
    // A change to the records can free or take an hour, so the kept list is dropped and openHours
    // reads it again when next called.
    connect(&m_navigator.workspace(), &Workspace::recordsChanged, this, [this] { m_slotHolders.reset(); });
    // Starting values for the pickers until appear sets the real ones; for LinkedIn that waits for
    // the saved destinations.
    m_postingTime = now().addSecs(3600);
    m_preferredHour = m_postingTime;

    // Escape is left to the window, which closes the route as Cancel does.
    auto* frame = new RoutePageLayout({.title = QStringLiteral("Choose a posting time"),
                                       .leaveText = QStringLiteral("Cancel"),
                                       .leaveName = QStringLiteral("route.close"),
                                       .primaryText = platform() == SocialPlatform::tiktok
                                           ? QStringLiteral("Review TikTok post…")
                                           : QStringLiteral("Schedule"),
                                       .primaryName = QStringLiteral("scheduleTime.primary"),
                                       .spacing = 18,
                                       .escapeLeaves = false});
    StudioButton* cancel = frame->leaveButton();
    // The inner function captures the navigator and not the page, because closing the route can
    // end the page's life.
    connect(cancel, &QPushButton::clicked, this, [this] {
        Navigator& window = m_navigator;
        window.navigate([&window] { window.closeRoute(); });
    });
    m_primary = frame->primaryButton();
    m_primary->setDefault(true);
    // A focused push button with autoDefault handles Enter itself. Without it, Enter on Cancel
    // would go on to keyPressEvent and press the primary button.
    cancel->setAutoDefault(true);
    m_primary->setAutoDefault(true);
    connect(m_primary, &QPushButton::clicked, this, &ScheduleTimePage::schedule);

    auto* title = studioTextLabel(m_route.draft.title(), QuillmereTypography::titleFont(24), StudioTextWrap::words);
    title->setObjectName(QStringLiteral("scheduleTime.title"));
    frame->addToBody(title);

    // The row starts with the notice alone. Once destinations have been read, loadDestinations
    // hides the notice and adds the choice to this same layout.
    if (platform() == SocialPlatform::linkedin) {
        auto* row = new QWidget;
        m_destinationRow = new QVBoxLayout(row);
        m_destinationRow->setContentsMargins(0, 0, 0, 0);
        m_noLinkedIn = studioSecondaryLabel(QStringLiteral("Connect LinkedIn in Connections before scheduling."));
        m_noLinkedIn->setObjectName(QStringLiteral("scheduleTime.noLinkedIn"));
        m_destinationRow->addWidget(m_noLinkedIn);
        frame->addToBody(row);
    }

    if (customTimePlatform()) {
        m_mode = new StudioLabeledChoice(QStringLiteral("Scheduling"), {true, false}, [](const QVariant& value) {
            return value.toBool() ? QStringLiteral("Custom time") : QStringLiteral("Preferred hours");
        });
        m_mode->setObjectName(QStringLiteral("scheduleTime.mode"));
        // Selected before the connection is made, so no refresh can run while the pickers it needs
        // are still to be built.
        m_mode->setSelection(true);
        connect(m_mode, &StudioLabeledChoice::selectionChanged, this, [this](const QVariant& value) {
            // The two modes keep separate times, m_postingTime and m_preferredHour, so switching
            // back and forth loses neither.
            m_customTime = value.toBool();
            clearError();
            refresh();
        });
        frame->addToBody(m_mode, Qt::AlignLeading);
    }

    m_openHours = new StudioFilterMenu(QStringLiteral("Open posting hours"), QStringLiteral("Open posting hours"));
    m_openHours->setObjectName(QStringLiteral("scheduleTime.openHours"));
    frame->addToBody(m_openHours, Qt::AlignLeading);

    StudioDateTimePicker::Options custom;
    custom.includesMinute = true;
    custom.clock = m_navigator.services().wallClock();
    m_customPicker = new StudioDateTimePicker(custom);
    m_customPicker->setObjectName(QStringLiteral("scheduleTime.customPicker"));
    // Copied from the custom options so both pickers share one clock; only the minute part
    // differs, as this mode takes its minute from the choice below.
    StudioDateTimePicker::Options hourly = custom;
    hourly.includesMinute = false;
    m_hourPicker = new StudioDateTimePicker(hourly);
    m_hourPicker->setObjectName(QStringLiteral("scheduleTime.hourPicker"));
    connect(m_customPicker, &StudioDateTimePicker::selectionEdited, this, [this](const QDateTime& at) {
        m_postingTime = at;
        clearError();
    });
    connect(m_hourPicker, &StudioDateTimePicker::selectionEdited, this, [this](const QDateTime& at) {
        m_preferredHour = at;
        clearError();
    });
    frame->addToBody(m_customPicker, Qt::AlignLeading);
    frame->addToBody(m_hourPicker, Qt::AlignLeading);

    m_minute = new StudioLabeledChoice(QStringLiteral("Posting minute"), minuteOptions(), [](const QVariant& value) {
        const int minute = value.toInt();
        // Pads to two digits, so 5 is shown as "05", while -1 becomes the automatic choice.
        return minute < 0 ? QStringLiteral("Choose automatically") : QStringLiteral("%1").arg(minute, 2, 10, QLatin1Char('0'));
    });
    m_minute->setObjectName(QStringLiteral("scheduleTime.minute"));
    connect(m_minute, &StudioLabeledChoice::selectionChanged, this, [this](const QVariant& value) {
        m_chosenMinute = value.toInt();
        clearError();
    });
    frame->addToBody(m_minute, Qt::AlignLeading);

    if (customTimePlatform() && !lookup::isOn(m_navigator.workspace().settings(), QStringLiteral("autoPost"))) {
        auto* notice = studioSecondaryLabel(
            QStringLiteral("Automatic posting is off. Turn it on in Schedule to send this post at its scheduled time."),
            {}, StudioTextWrap::words);
        notice->setObjectName(QStringLiteral("scheduleTime.autoPostNotice"));
        frame->addToBody(notice);
    }
    if (needsNativePostVideo(m_route.draft)) {
        auto* video = new QWidget;
        auto* row = new QHBoxLayout(video);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(studioSymbolLabel(QStringLiteral("video"), 14));
        row->addWidget(studioSecondaryLabel(
            QStringLiteral("Quillmere sends this post once the platform has processed its video."), {}, StudioTextWrap::words));
        video->setObjectName(QStringLiteral("scheduleTime.videoNotice"));
        frame->addToBody(video);
    }
    if (customTimePlatform()) {
        auto* help = new StudioExternalLink(QStringLiteral("Scheduling help"), StudioLinks::helpAddress(QStringLiteral("schedule")));
        help->setObjectName(QStringLiteral("scheduleTime.help"));
        frame->addToBody(help, Qt::AlignLeading);
    }
    m_error = frame->addSentenceLine(QStringLiteral("scheduleTime.error"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    // Runs last because it touches the pickers, the minute choice, the hours menu and the primary
    // button. For LinkedIn it leaves the primary button off, as no destination is known yet.
    refresh();
}

void ScheduleTimePage::registerIn(PageRegistry& registry)
{
    registry.addEditor<ScheduleTimeRoute>([](const ScheduleTimeRoute& route, Navigator& navigator) -> QWidget* {
        return new ScheduleTimePage(route, navigator);
    });
}

std::optional<SocialPlatform> ScheduleTimePage::platform() const { return m_route.draft.platform(); }

QString ScheduleTimePage::platformWord() const { return m_route.draft[RecordField::platform]; }

bool ScheduleTimePage::customTimePlatform() const
{
    return platform() == SocialPlatform::x || platform() == SocialPlatform::linkedin;
}

bool ScheduleTimePage::customMode() const { return customTimePlatform() && m_customTime; }

QDateTime ScheduleTimePage::now() const { return m_navigator.services().wallClock()->now(); }

// Empty when the chosen urn is not among the saved destinations, for instance when the draft names
// an account that is no longer there. The refresh method relies on this to keep a LinkedIn post
// from being scheduled.
std::optional<LinkedInDestination> ScheduleTimePage::selectedDestination() const
{
    for (const LinkedInDestination& destination : m_destinations) {
        if (destination.urn == m_chosenDestination)
            return destination;
    }
    return std::nullopt;
}

QList<QDateTime> ScheduleTimePage::openHours() const
{
    // The proposals are made for a copy carrying the destination picked on the page, so they
    // follow the choice without changing the route's draft.
    WorkspaceRecord copy = m_route.draft;
    if (const auto destination = selectedDestination())
        copy.fields.insert(RecordField::linkedinDestination, destination->fields());
    // The first saved destination is passed as the personal one, so the order of the saved list
    // matters here.
    const std::optional<QString> personal =
        m_destinations.isEmpty() ? std::nullopt : std::optional<QString>(m_destinations.first().urn);
    const Workspace& workspace = m_navigator.workspace();
    // The drafts that take an hour already, as the store picks them: read once for the clicks
    // between two changes, not again for each.
    if (!m_slotHolders)
        m_slotHolders = pickedOrListedRecords(workspace, scheduling::slotHoldingPicks());
    return post_scheduling::proposedTimes(copy, *m_slotHolders, now(), personal,
                                          postingWindow(workspace.settings(), platformWord()));
}

void ScheduleTimePage::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keypad Enter carries its own modifier, which is masked out so that both Enter keys work.
    // With Shift, Ctrl or Alt held the event takes the usual way instead.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (m_primary->isVisible() && m_primary->isEnabled())
            m_primary->click();
        // Accepted even when the button is off, so Enter does not travel on to a parent widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ScheduleTimePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A page can be shown more than once. Starting over would replace the times the writer has
    // chosen and add a second destination choice.
    if (m_destinationsRead)
        return;
    m_destinationsRead = true;
    if (platform() != SocialPlatform::linkedin) {
        appear();
        return;
    }
    // The saved destinations come from the keyring; the page shows its choices once they are in.
    auto read = [](QPointer<ScheduleTimePage> page, accounts::ManagedSocialAccounts* accounts) -> QCoro::Task<void> {
        QList<LinkedInDestination> destinations;
        try {
            destinations = co_await accounts->savedLinkedInDestinations();
        } catch (...) {
            // A failed read counts as no destinations: the notice to connect LinkedIn stays and
            // the primary button stays off.
            destinations.clear();
        }
        if (!page)
            co_return;
        // The order matters: loadDestinations picks from this list, and appear then proposes hours
        // for the destination picked.
        page->m_destinations = destinations;
        page->loadDestinations();
        page->appear();
    };
    QCoro::connect(read(this, &m_navigator.status<accounts::ManagedSocialAccounts>()), this, [] {});
}

void ScheduleTimePage::loadDestinations()
{
    const auto stored = LinkedInDestination::fromFields(m_route.draft.fields.value(RecordField::linkedinDestination));
    // The draft's own destination wins even if it is not saved any more; the first saved one is
    // used when the draft has none.
    m_chosenDestination = stored ? stored->urn : (m_destinations.isEmpty() ? QString() : m_destinations.first().urn);
    if (m_destinations.isEmpty() || !m_destinationRow)
        return;
    m_noLinkedIn->hide();
    QVariantList urns;
    for (const LinkedInDestination& destination : m_destinations)
        urns << destination.urn;
    // Keeps an unsaved destination visible as the selection. With A on the draft and B and C
    // saved, the list is A, B, C, where A reads "Choose a destination" and the primary button
    // waits for B or C.
    if (!selectedDestination())
        urns.prepend(m_chosenDestination);
    const QList<LinkedInDestination> destinations = m_destinations;
    m_destinationChoice = new StudioLabeledChoice(QStringLiteral("LinkedIn destination"), urns, [destinations](const QVariant& value) {
        for (const LinkedInDestination& destination : destinations) {
            if (destination.urn == value.toString())
                return destination.name;
        }
        return QStringLiteral("Choose a destination");
    });
    m_destinationChoice->setObjectName(QStringLiteral("scheduleTime.destination"));
    m_destinationChoice->setSelection(m_chosenDestination);
    connect(m_destinationChoice, &StudioLabeledChoice::selectionChanged, this, [this](const QVariant& value) {
        m_chosenDestination = value.toString();
        clearError();
        refresh();
    });
    m_destinationRow->addWidget(m_destinationChoice, 0, Qt::AlignLeading);
}

void ScheduleTimePage::appear()
{
    const QDateTime current = now();
    const std::optional<QDateTime> slot = scheduleDate(m_route.draft.schedule().value(RecordField::slotAt).toString());
    // A missing or unreadable time and one that has passed are treated alike. At 10:20 a slot of
    // 09:00 is ignored: the custom time becomes 11:20 and the preferred hour the first open one,
    // or 11:20 if none is open.
    const bool existing = slot && *slot > current;
    m_postingTime = existing ? *slot : current.addSecs(3600);
    if (existing) {
        m_preferredHour = *slot;
    } else {
        const QList<QDateTime> open = openHours();
        m_preferredHour = open.isEmpty() ? m_postingTime : open.first();
    }
    m_chosenMinute = postingMinute(m_navigator.workspace().settings(), platformWord());
    m_minute->setSelection(m_chosenMinute);
    refresh();
    // Opened from the keyboard, the page starts on the day to choose rather than on nothing; a
    // focus already inside the page stays where it is.
    QTimer::singleShot(0, this, [this] {
        if (isAncestorOf(QApplication::focusWidget()))
            return;
        StudioDateTimePicker* picker = customMode() ? m_customPicker : m_hourPicker;
        picker->calendar()->setFocus(Qt::TabFocusReason);
    });
}

// Brings the widgets in line with the members, so code that changes the mode, the destination or
// the preferred hour sets its member first and then calls this.
void ScheduleTimePage::refresh()
{
    const bool custom = customMode();
    m_customPicker->setVisible(custom);
    m_hourPicker->setVisible(!custom);
    m_minute->setVisible(!custom);
    m_customPicker->setSelection(m_postingTime);
    m_hourPicker->setSelection(m_preferredHour);

    // Custom mode needs no proposals, so the empty list spares the lookup and hides the menu.
    const QList<QDateTime> open = custom ? QList<QDateTime>() : openHours();
    m_openHours->setVisible(!open.isEmpty());
    m_openHours->choices()->clear();
    for (const QDateTime& hour : open) {
        m_openHours->choices()->addAction(hourLabel(hour), this, [this, hour] {
            m_preferredHour = hour;
            clearError();
            refresh();
        });
    }
    // Other platforms need no destination here, whereas LinkedIn needs one that is still saved.
    m_primary->setEnabled(platform() != SocialPlatform::linkedin || selectedDestination().has_value());
}

void ScheduleTimePage::clearError()
{
    m_error->clear();
    m_error->hide();
}

void ScheduleTimePage::schedule()
{
    if (!m_primary->isEnabled())
        return;
    const QDateTime current = now();
    const bool custom = customMode();
    QDateTime slot;
    try {
        if (custom) {
            // Cut down to the whole minute: seconds since 1970, divided by 60 rounding down.
            const qint64 seconds = m_postingTime.toSecsSinceEpoch();
            // Plain division rounds toward zero, so times before 1970 are shifted first: 61 gives
            // minute 1, and -61 gives -120 / 60 = -2, the minute that starts at -120.
            const qint64 minutes = seconds >= 0 ? seconds / 60 : (seconds - 59) / 60;
            slot = QDateTime::fromSecsSinceEpoch(minutes * 60, QTimeZone::utc());
        } else {
            slot = preferredPostingDate(m_navigator.workspace().settings(), platformWord(), m_preferredHour, m_chosenMinute,
                                        current);
        }
    } catch (const std::exception& error) {
        // Nothing has been saved or disabled by now, so the writer can correct the choice and try
        // again.
        m_error->setText(errorDescription(error));
        m_error->show();
        return;
    }

    // For TikTok nothing is stored here: the review page gets the draft and the slot. The callback
    // is copied out of the route so that it still works if this page is gone when the review
    // completes.
    if (platform() == SocialPlatform::tiktok) {
        auto scheduled = m_route.scheduled;
        const publishing::PublicationRoute review{
            .draft = m_route.draft, .scheduleAt = slot, .completed = [scheduled](const WorkspaceRecord&) {
                if (scheduled)
                    scheduled();
            }};
        Navigator& window = m_navigator;
        window.navigate([&window, review] { window.showRoute(review); });
        return;
    }

    // Blocks a second press while the save is running; after a failure refresh turns the button on
    // again.
    m_primary->setEnabled(false);
    // What the save needs is passed by value or as a navigator pointer, so it can finish after the
    // page has closed.
    auto run = [](QPointer<ScheduleTimePage> page, Navigator* navigator, ScheduleTimeRoute route, QDateTime at,
                  std::optional<LinkedInDestination> destination, bool customTime) -> QCoro::Task<void> {
        std::optional<WorkspaceRecord> saved;
        QString failure;
        try {
            saved = co_await scheduleDraft(navigator->workspace(), navigator->services().secrets(), route.draft, at,
                                           std::nullopt, destination, std::nullopt, customTime);
        } catch (const std::exception& error) {
            failure = errorDescription(error);
        }
        if (!saved) {
            if (page) {
                page->m_error->setText(failure);
                page->m_error->show();
                page->refresh();
            }
            co_return;
        }
        // The success notice is for a draft that really came back queued, and an older workspace
        // notice is cleared first so the two do not stand together.
        if (saved->scheduleState() == ScheduleStatus::queued) {
            if (navigator->workspace().notice())
                navigator->workspace().setNotice(std::nullopt);
            navigator->status<SchedulingStatus>().setPostResultNotice(
                PostResultNotice{saved->id(), QStringLiteral("Post scheduled"), false});
        }
        // Called whether or not the page is still open, because the draft has been saved either
        // way.
        if (route.scheduled)
            route.scheduled();
        // Closed meanwhile (Escape, Cancel): whatever route is open now belongs to someone else.
        if (page)
            navigator->navigate([navigator] { navigator->closeRoute(); });
    };
    QCoro::connect(run(this, &m_navigator, m_route, slot, selectedDestination(), custom), this, [] {});
}

} // namespace quillmere::scheduling
