/*
 * Builds the Schedule page and keeps it in step with the workspace. The project and channel
 * filters live in the page and the tab in SchedulePageState; a change to any of them ends in
 * rebuild(), which takes its data from the cache in lists() and refills the list model when
 * something the rows are made from differs. The action bar works on the current row, read through
 * currentRecord() or currentEntry(). A draft to focus, held in the state, passes through
 * followState(), which sets filters and tab, and then bringFocusIntoView(), which selects the
 * card.
 */
#include "scheduling/ui/SchedulePage.h"

#include "base/Error.h"
#include "design/controls/KeptMenuEntries.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioChoiceSupport.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioIconLabel.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioScrollView.h"
#include "design/controls/StudioTabButton.h"
#include "design/controls/StudioTabs.h"
#include "design/theme/PlatformMark.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"
#include "ideas/WorkspaceIdeaReturn.h"
#include "model/PlatformName.h"
#include "model/SocialPlatform.h"
#include "newsletters/NewsletterStatus.h"
#include "newsletters/Substack.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "platform/browser/Browser.h"
#include "providers/AgentStatus.h"
#include "providers/WorkspaceAgentConnection.h"
#include "providers/WritingBackEnd.h"
#include "publishing/PublicationRoutes.h"
#include "publishing/PublishedPostFeed.h"
#include "records/WrittenRecords.h"
#include "scheduling/ScheduleListing.h"
#include "scheduling/ScheduleRecords.h"
#include "scheduling/ui/ScheduleCards.h"
#include "scheduling/ui/ScheduleDialogs.h"
#include "scheduling/ui/SchedulePostingControls.h"
#include "scheduling/ui/ScheduledDraftRevisionPage.h"
#include "scheduling/ui/SchedulePageState.h"
#include "scheduling/ui/XPostingHours.h"
#include "views/PostPreviewParts.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "writing/StudioImages.h"
#include "writing/WorkspaceQuotes.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmere::scheduling {

namespace {

QString subtitle(ScheduleSection section)
{
    return section == ScheduleSection::history ? QStringLiteral("Open a post to read and respond on its original platform.")
                                               : QStringLiteral("Review drafts and check what\u2019s going out.");
}

QString emptyText(ScheduleSection section)
{
    switch (section) {
    case ScheduleSection::ready: return QStringLiteral("Nothing ready to schedule");
    case ScheduleSection::scheduled: return QStringLiteral("Nothing scheduled");
    case ScheduleSection::history: return QStringLiteral("No published posts");
    }
    // Reached just for a value that none of the cases names.
    return {};
}

const QVariantList& channelOptions()
{
    // The null value comes first and stands for all channels. The strings are the raw platform
    // values that platformName() and PlatformMark take and that m_channelFilter later holds.
    static const QVariantList options{QVariant(), QStringLiteral("x"), QStringLiteral("linkedin"),
                                      QStringLiteral("instagram"), QStringLiteral("reddit"), QStringLiteral("tiktok"),
                                      QStringLiteral("substack")};
    return options;
}

// The empty state's calendar: a picture only, in the secondary colour, that assistive technology passes over.
class EmptyCalendar final : public QWidget {
public:
    EmptyCalendar() { setFixedSize(26, 26); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is read while painting, so a repaint after a palette change picks up the new
        // one.
        StudioIcons::paint(painter, QRectF(rect()), QStringLiteral("calendar"), studioPaletteOf(this).muted());
    }
};

} // namespace

// Creates the widgets once and fills in nothing that depends on records; that is left to
// rebuild(). followState() comes last because it reaches the picker, the list and the model, which
// must exist by then.
SchedulePage::SchedulePage(Navigator& navigator, QWidget* parent)
    : PageFrame(WorkspacePage::schedule, parent)
    , m_navigator(navigator)
{
    auto* top = new QWidget;
    auto* topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(10);
    m_subtitle = library::mutedLabel(QString(), studioTextFont(StudioTextStyle::callout));
    topColumn->addWidget(m_subtitle);

    auto* summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(10);
    auto* summarySurface = new StudioSurface(10);
    auto* summaryLayout = new QHBoxLayout(summarySurface);
    summaryLayout->setContentsMargins(12, 8, 12, 8);
    summaryLayout->setSpacing(6);
    summaryLayout->addWidget(new StudioIconLabel(StudioImage::symbol(QStringLiteral("calendar")), QString()));
    m_summary = library::plainLabel(QString(), QuillmereTypography::interfaceFont(13));
    m_summary->setObjectName(QStringLiteral("schedule.summary"));
    m_summary->setWordWrap(false);
    summaryLayout->addWidget(m_summary);
    summaryRow->addWidget(summarySurface);
    m_projectMenu = new StudioFilterMenu(QStringLiteral("Filter by project"), QStringLiteral("All projects"));
    m_projectMenu->setObjectName(QStringLiteral("schedule.projectFilter"));
    // The menu is filled again whenever it is about to open, so its entries and check marks match
    // the projects and the filter of that moment.
    connect(m_projectMenu->choices(), &QMenu::aboutToShow, this, [this] {
        QMenu* menu = m_projectMenu->choices();
        menu->clear();
        const auto add = [this, menu](const QString& title, const std::optional<QString>& id) {
            QAction* action = menu->addAction(studioMenuText(title));
            action->setCheckable(true);
            // Compares two optionals: with no filter set, the "All projects" entry, whose id is
            // nullopt, is the one checked.
            action->setChecked(m_projectFilter == id);
            connect(action, &QAction::triggered, this, [this, id] {
                m_projectFilter = id;
                // The menu is still closing: the lists change once it is gone.
                QMetaObject::invokeMethod(this, &SchedulePage::rebuild, Qt::QueuedConnection);
            });
        };
        add(QStringLiteral("All projects"), std::nullopt);
        for (const WorkspaceRecord& project : m_navigator.workspace().projects())
            add(project.title(), project.id());
    });
    summaryRow->addWidget(m_projectMenu);
    m_channelPicker = new StudioChoicePicker(
        QStringLiteral("Filter by channel"), channelOptions(),
        [](const QVariant& value) { return value.isNull() ? QStringLiteral("All channels") : platformName(value.toString()); },
        [](const QVariant& value) -> std::optional<StudioImage> {
            if (value.isNull())
                return std::nullopt;
            return PlatformMark::image(value.toString());
        });
    m_channelPicker->setObjectName(QStringLiteral("schedule.channelFilter"));
    connect(m_channelPicker, &StudioChoicePicker::selectionChanged, this, [this](const QVariant& value) {
        // The picker's null value becomes an empty filter, so the rest of the page tests the
        // optional and does not meet a null variant.
        m_channelFilter = value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
        // Queued for the same reason as the project filter: rebuild() sets this picker's
        // selection, and should not do so from inside its own signal.
        QMetaObject::invokeMethod(this, &SchedulePage::rebuild, Qt::QueuedConnection);
    });
    summaryRow->addWidget(m_channelPicker);
    summaryRow->addStretch(1);
    topColumn->addLayout(summaryRow);

    m_tabs = new StudioTabs;
    m_tabs->setObjectName(QStringLiteral("schedule.tabs"));
    // A tab's value is the section's integer, as rebuild() hands it to setTabs(), so it can be
    // cast straight back.
    connect(m_tabs, &StudioTabs::selectionEdited, this, [this](const QVariant& value) {
        setTab(static_cast<ScheduleSection>(value.toInt()));
    });
    topColumn->addWidget(m_tabs);

    // The bar of the current card's actions.
    m_actions = new QWidget;
    m_actions->setObjectName(QStringLiteral("schedule.cardActions"));
    auto* actionRow = new QHBoxLayout(m_actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    // Adds the button to the bar at once, so the order of the calls below is the order on the bar.
    // The name is completed here: "edit" becomes "schedule.card.edit".
    const auto button = [&](const QString& title, const QString& name, const QString& symbol = {}) {
        auto* b = symbol.isEmpty() ? new StudioButton(title) : new StudioButton(title, symbol);
        b->setObjectName(QStringLiteral("schedule.card.") + name);
        actionRow->addWidget(b);
        return b;
    };
    m_edit = button(QStringLiteral("Edit draft"), QStringLiteral("edit"));
    connect(m_edit, &QPushButton::clicked, this, &SchedulePage::openCurrent);
    m_postNow = button(QStringLiteral("Post now\u2026"), QStringLiteral("postNow"), QStringLiteral("paperplane"));
    connect(m_postNow, &QPushButton::clicked, this, [this] {
        const std::optional<WorkspaceRecord> draft = currentRecord();
        if (!draft)
            return;
        QPointer<SchedulePage> self(this);
        Navigator& navigator = m_navigator;
        // No time is passed, as this is the way to post now. When the route completes, the
        // published tab is set on the navigator's state and not on the page, so the callback does
        // not depend on the page.
        m_navigator.showRoute(publishing::PublicationRoute{
            .draft = *draft, .scheduleAt = std::nullopt, .quickX = false,
            .completed = [&navigator](const WorkspaceRecord&) {
                navigator.state<SchedulePageState>().setSection(ScheduleSection::history);
            }});
    });
    m_chooseTime = button(QStringLiteral("Choose a time\u2026"), QStringLiteral("chooseTime"));
    connect(m_chooseTime, &QPushButton::clicked, this, [this] {
        const std::optional<WorkspaceRecord> draft = currentRecord();
        if (!draft)
            return;
        // A newsletter's time is chosen with Substack, never on the posts' posting-time page.
        if (draft->kind == RecordKind::newsletter) {
            beginNewsletterSend(*draft, true);
            return;
        }
        Navigator& navigator = m_navigator;
        // Once the time is set the tab moves to Scheduled, where the draft is then listed.
        m_navigator.showRoute(ScheduleTimeRoute{.draft = *draft, .scheduled = [&navigator] {
            navigator.state<SchedulePageState>().setSection(ScheduleSection::scheduled);
        }});
    });
    m_moveToReady = button(QStringLiteral("Move to ready"), QStringLiteral("moveToReady"));
    connect(m_moveToReady, &QPushButton::clicked, this, [this] {
        if (const std::optional<WorkspaceRecord> draft = currentRecord())
            setStatus(*draft, ScheduleStatus::ready);
    });
    m_openPost = button(QStringLiteral("Open post"), QStringLiteral("openPost"));
    // A published entry opens its first link; a card opens the URL in its record's schedule. An
    // entry without links opens nothing: the second branch asks currentRecord(), which is empty on
    // a published row.
    connect(m_openPost, &QPushButton::clicked, this, [this] {
        if (const std::optional<CompanionPublication> entry = currentEntry(); entry && !entry->links.isEmpty())
            openLink(entry->links.first());
        else if (const std::optional<WorkspaceRecord> draft = currentRecord())
            openLink(QUrl(draft->schedule().value(RecordField::url).toString()));
    });
    // An X quote goes out by hand, from X's own composer: the draft is marked for it first.
    m_openQuote = button(QStringLiteral("Open quote in X\u2026"), QStringLiteral("openQuote"), QStringLiteral("arrow.up.right"));
    connect(m_openQuote, &QPushButton::clicked, this, [this] {
        const std::optional<WorkspaceRecord> draft = currentRecord();
        if (!draft)
            return;
        Workspace& workspace = m_navigator.workspace();
        // prepareManualQuote() is evaluated before the browser is called, so if it throws, no
        // browser opens and the error goes to the workspace.
        try {
            m_navigator.services().browser().open(writing::prepareManualQuote(workspace, *draft));
        } catch (const std::exception& error) {
            workspace.setError(errorDescription(error));
        }
    });
    m_addLink = button(QStringLiteral("Add post link\u2026"), QStringLiteral("addLink"), QStringLiteral("link"));
    // The link is saved on a draft, not on the feed's entry, so the entry's id is first turned
    // into its posted draft. With no such draft the press does nothing.
    connect(m_addLink, &QPushButton::clicked, this, [this] {
        if (const std::optional<CompanionPublication> entry = currentEntry())
            if (const std::optional<WorkspaceRecord> draft = postedDraft(entry->id))
                askPostLink(*draft);
    });
    m_more = new StudioFilterMenu(QStringLiteral("Post actions"), QStringLiteral("Actions"));
    m_more->setObjectName(QStringLiteral("schedule.card.actions"));
    m_moreEntries = new KeptMenuEntries(m_more->choices(), this);
    connect(m_more->choices(), &QMenu::aboutToShow, this, &SchedulePage::fillActionsMenu);
    actionRow->addWidget(m_more);
    actionRow->addStretch(1);
    topColumn->addWidget(m_actions);
    placeUnderTitle(top);
    top->setMinimumWidth(600);

    // The list, or the empty state, beside the posting controls.
    auto* body = new QWidget;
    auto* bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(16);
    auto* listColumn = new QVBoxLayout;
    auto* list = new ScheduleCardList;
    list->activate = [this] { openCurrent(); };
    // m_list is the plain view type, while rebuild() casts it back to ScheduleCardList; a list of
    // another type here would make that cast invalid.
    m_list = list;
    m_list->setObjectName(QStringLiteral("schedule.list"));
    m_list->setAccessibleName(QStringLiteral("Schedule"));
    m_model = new ScheduleListModel(this);
    // The model goes in before the connections below: setModel() gives the view a new selection
    // model, and connections made to an earlier one would no longer hear of changes.
    m_list->setModel(m_model);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, &SchedulePage::refreshActions);
    // A screen reader chooses a card by selecting it, without moving the current card: the card
    // selected becomes the current one, whose actions show.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList chosen = m_list->selectionModel()->selectedIndexes();
        // Setting the current index can change the selection and bring this slot back; by then the
        // two indexes are equal, which ends it.
        if (chosen.size() == 1 && chosen.first() != m_list->currentIndex())
            m_list->setCurrentIndex(chosen.first());
    });
    listColumn->addWidget(m_list, 1);
    m_empty = new StudioSurface(14);
    m_empty->setObjectName(QStringLiteral("schedule.empty"));
    m_empty->setMinimumHeight(144);
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(new EmptyCalendar, 0, Qt::AlignCenter);
    m_emptyText = library::plainLabel(QString(), QuillmereTypography::titleFont(21));
    m_emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyText);
    m_seeReady = new StudioButton(QStringLiteral("See drafts ready to schedule"));
    m_seeReady->setObjectName(QStringLiteral("schedule.seeReady"));
    connect(m_seeReady, &QPushButton::clicked, this, [this] { setTab(ScheduleSection::ready); });
    emptyColumn->addWidget(m_seeReady, 0, Qt::AlignCenter);
    listColumn->addWidget(m_empty);
    listColumn->addStretch(0);
    bodyRow->addLayout(listColumn, 1);

    // The side column scrolls on its own, so that the page fits a small screen.
    auto* sideScroll = new StudioScrollView;
    sideScroll->setFrameShape(QFrame::NoFrame);
    sideScroll->setObjectName(QStringLiteral("schedule.side"));
    sideScroll->setFixedWidth(376);
    m_side = sideScroll;
    auto* sideContent = new QWidget;
    auto* sideColumn = new QVBoxLayout(sideContent);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(12);
    m_postingControls = new SchedulePostingControls(navigator.workspace(), navigator.services().notifications());
    connect(m_postingControls, &SchedulePostingControls::switched, this,
            [this] { QMetaObject::invokeMethod(this, &SchedulePage::rebuild, Qt::QueuedConnection); });
    sideColumn->addWidget(m_postingControls);
    Workspace& workspace = navigator.workspace();
    // The view gets a clock and not a fixed time, so it can ask the workspace for the present
    // moment again when it refreshes. The workspace is captured by reference and must outlive the
    // view.
    m_hours = new XPostingHoursView([&workspace] { return workspace.now(); });
    sideColumn->addWidget(m_hours);
    sideColumn->addStretch(1);
    // Keeps the controls clear of the column's right edge: of the fixed 376 pixels at most 360 are
    // left for them.
    sideContent->setContentsMargins(0, 0, 16, 0);
    sideScroll->setContent(sideContent);
    bodyRow->addWidget(m_side);
    addContent(body);
    // The list takes the page's height; the frame's closing stretch gives way.
    auto* pageLayout = static_cast<QVBoxLayout*>(page()->content()->layout());
    // The last item of the layout is taken to be that closing stretch, so this has to follow
    // addContent(), and a widget appended after the stretch would lose its share instead.
    pageLayout->setStretch(pageLayout->count() - 1, 0);
    pageLayout->setStretchFactor(body, 1);

    // Turns the progress rings of the cards whose image is being made.
    m_progress = new QTimer(this);
    // One step each 80 ms is about twelve a second. The timer is set up but not started here.
    m_progress->setInterval(80);
    connect(m_progress, &QTimer::timeout, m_model, &ScheduleListModel::advanceProgress);

    SchedulePageState& state = navigator.state<SchedulePageState>();
    connect(&state, &PageState::changed, this, &SchedulePage::followState);
    // Connected straight to rebuild(), not to followState(): new records or settings refresh the
    // page without touching the filters or the tab.
    connect(&workspace, &Workspace::recordsChanged, this, &SchedulePage::rebuild);
    connect(&workspace, &Workspace::settingsChanged, this, &SchedulePage::rebuild);
    // A newsletter card's Substack actions wait while any Substack action runs.
    connect(&navigator.status<newsletters::NewsletterStatus>(), &newsletters::NewsletterStatus::substackBusyChanged, this,
            &SchedulePage::refreshActions);
    // The page is not visible yet, so the rebuild() this leads to just sets m_stale, and the first
    // showEvent() does the real work.
    followState();
}

void SchedulePage::registerIn(PageRegistry& registry)
{
    // The state is registered along with the page because the constructor already asks the
    // navigator for it.
    registry.add(WorkspacePage::schedule, PageRegistry::factory<SchedulePage>());
    SchedulePageState::registerIn(registry);
    ScheduledDraftRevisionPage::registerIn(registry);
}

// Tells a new visit from a page that was merely covered: m_visiting stays true in the second case,
// so the writer's filters survive, and the lists are rebuilt just if something changed meanwhile.
void SchedulePage::showEvent(QShowEvent* event)
{
    PageFrame::showEvent(event);
    if (!m_visiting) {
        // A new visit: all projects and all channels, then a reminder's draft, if one is waiting,
        // narrows them again.
        m_visiting = true;
        m_projectFilter.reset();
        m_channelFilter.reset();
        // Forgetting the draft already handled lets followState() apply a waiting one again;
        // otherwise the filters cleared above would stay cleared for it.
        m_focusShown.reset();
        followState();
        return;
    }
    if (m_stale)
        rebuild();
    bringFocusIntoView();
}

void SchedulePage::hideEvent(QHideEvent* event)
{
    // The visit ends when the window shows another page; an editor route over this page, the
    // assistant's panel or the whole window going away leave the window's page as it was.
    const WorkspacePage shown = m_navigator.page();
    // Schedule and published count as one visit, so going between the two keeps the filters.
    if (shown != WorkspacePage::schedule && shown != WorkspacePage::published)
        m_visiting = false;
    PageFrame::hideEvent(event);
}

void SchedulePage::setTab(ScheduleSection section)
{
    // Nothing on the page changes here directly. The state's changed signal leads to
    // followState(), and so a tab chosen by a button, an action or a completed route takes the
    // same path.
    m_navigator.state<SchedulePageState>().setSection(section);
}

// Applies a draft waiting for focus, then rebuilds. m_focusShown remembers which draft has been
// applied, so a later state change does not overwrite filters the writer has picked since. A draft
// that is not listed yet leaves it unset and is tried again on the next call.
void SchedulePage::followState()
{
    const SchedulePageState& state = m_navigator.state<SchedulePageState>();
    // A reminder's draft: its project, all channels and its tab, once it is listed somewhere.
    if (state.focusDraftID() && state.focusDraftID() != m_focusShown) {
        if (const std::optional<WorkspaceRecord> record = listedRecord(m_navigator.workspace(), *state.focusDraftID())) {
            if (const std::optional<ScheduleSection> section = ScheduleListing::section(*record)) {
                // Set before the tab, so that the nested call skips this block and goes on to
                // rebuild().
                m_focusShown = state.focusDraftID();
                m_projectFilter = (*record)[RecordField::projectId];
                m_channelFilter.reset();
                m_channelPicker->setSelection(QVariant());
                if (state.section() != *section) {
                    // Emits changed again, which lands back here with the tab set.
                    m_navigator.state<SchedulePageState>().setSection(*section);
                    return;
                }
            }
        }
    }
    rebuild();
    // Queued, so the card is looked up and scrolled to after the present event is done and the
    // rebuilt list has settled.
    QMetaObject::invokeMethod(this, &SchedulePage::bringFocusIntoView, Qt::QueuedConnection);
}

// Does its work once for a waiting draft. While the page is hidden or the draft has no row, it
// leaves the focus in the state, so a later call can still find it.
void SchedulePage::bringFocusIntoView()
{
    SchedulePageState& state = m_navigator.state<SchedulePageState>();
    if (!state.focusDraftID() || !isVisible())
        return;
    const int row = m_model->rowOf(*state.focusDraftID());
    if (row < 0)
        return;
    const QModelIndex index = m_model->index(row);
    m_list->setCurrentIndex(index);
    m_list->scrollTo(index, QAbstractItemView::PositionAtTop);
    // Reset along with the state's focus, so that a later request for the same draft is treated as
    // new.
    m_focusShown.reset();
    state.clearFocus();
}

// Brings the whole page in line with the state, the filters and the records. It is called for
// small changes too, so the costly parts are guarded: lists() reuses its cache, the rows are
// replaced when their inputs differ, and the posting hours get the records once for a set of
// lists.
void SchedulePage::rebuild()
{
    // A hidden page only notes that its lists are out of date; showing it rebuilds them once.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    Workspace& workspace = m_navigator.workspace();
    const SchedulePageState& state = m_navigator.state<SchedulePageState>();
    const ScheduleSection section = state.section();
    // Taken as a reference that can be changed, because postedDrafts and hoursGiven are filled in
    // further down and must be remembered for the next rebuild.
    Lists& made = lists(workspace);
    const ScheduleListing& listing = *made.listing;
    const QList<CompanionPublication>& feed = made.feed;

    setTitle(section == ScheduleSection::history ? QStringLiteral("Published") : QStringLiteral("Schedule"));
    m_subtitle->setText(subtitle(section));

    // These totals ignore the filters, unlike the counts on the tabs. With five scheduled posts,
    // two of them in the chosen project, the summary says 5 and the Scheduled tab says 2.
    m_summary->setText(QString::number(made.scheduledAcross) + QStringLiteral(" scheduled \u00b7 ")
                       + QString::number(made.readyAcross) + QStringLiteral(" ready across all projects"));

    QString projectTitle = QStringLiteral("All projects");
    QHash<QString, QString> projectNames;
    for (const WorkspaceRecord& project : workspace.projects()) {
        // Should two projects share an id, the first one's title is kept.
        if (!projectNames.contains(project.id()))
            projectNames.insert(project.id(), project.title());
        if (m_projectFilter && project.id() == *m_projectFilter && projectTitle == QLatin1String("All projects"))
            projectTitle = project.title();
    }
    m_projectMenu->setValue(projectTitle);
    m_channelPicker->setSelection(m_channelFilter ? QVariant(*m_channelFilter) : QVariant());

    const int readyCount = static_cast<int>(listing.count(ScheduleSection::ready));
    const int scheduledCount = static_cast<int>(listing.count(ScheduleSection::scheduled));
    // Counted from the feed and not from the listing, so "Other activity" is not part of the tab's
    // number.
    const int historyCount = static_cast<int>(feed.size());
    QVariantList tabs;
    for (const ScheduleSection s : allScheduleSections)
        tabs.append(static_cast<int>(s));
    m_tabs->setTabs(
        tabs, [](const QVariant& value) { return rawValue(static_cast<ScheduleSection>(value.toInt())); },
        [=](const QVariant& value) {
            switch (static_cast<ScheduleSection>(value.toInt())) {
            case ScheduleSection::ready: return readyCount;
            case ScheduleSection::scheduled: return scheduledCount;
            case ScheduleSection::history: return historyCount;
            }
            return 0;
        });
    m_tabs->setSelection(static_cast<int>(section));
    // Tab walks the page top to bottom: the new tab buttons go back between the filters and the
    // card's actions.
    QList<QWidget*> order{m_projectMenu, m_channelPicker->opener()};
    for (QWidget* tab : m_tabs->buttons())
        order.append(tab);
    for (QWidget* action : {static_cast<QWidget*>(m_edit), static_cast<QWidget*>(m_postNow),
                            static_cast<QWidget*>(m_chooseTime), static_cast<QWidget*>(m_moveToReady),
                            static_cast<QWidget*>(m_openPost), static_cast<QWidget*>(m_openQuote),
                            static_cast<QWidget*>(m_addLink),
                            static_cast<QWidget*>(m_more), static_cast<QWidget*>(m_list),
                            static_cast<QWidget*>(m_seeReady)})
        order.append(action);
    order.append(m_postingControls->switches());
    // Links neighbours pair by pair, so the whole list becomes one chain. A null entry drops the
    // two links that touch it, and setTabOrder() is not called with a null widget.
    for (qsizetype i = 1; i < order.size(); ++i)
        if (order[i - 1] && order[i])
            QWidget::setTabOrder(order[i - 1], order[i]);

    // Remembered by id before the rows are replaced: setRows() can invalidate the index, and the
    // card may come back at a different row.
    const QString current = m_list->currentIndex().isValid()
                                ? m_list->currentIndex().data(ScheduleListModel::idRole).toString()
                                : QString();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QLocale locale;
    // Everything the rows depend on. The generation grows when lists() makes new lists, and zone
    // and locale are passed on to scheduleRows(). If just a setting changed, all five are equal
    // and the model is left alone, along with the current card and the scroll position.
    RowsMadeFrom from{made.generation, section, projectNames, zone.id(), locale.name()};
    if (from != m_rowsMadeFrom) {
        // On the Published tab the feed stands for the records it lists; the rest is "Other activity".
        QList<WorkspaceRecord> shown = listing.records(section);
        // Works on a copy of the section's records. With records A, B and C and a feed that lists
        // B, A and C remain as rows of their own and B appears through its feed entry.
        if (section == ScheduleSection::history) {
            QSet<QString> fed;
            for (const CompanionPublication& entry : feed)
                fed.insert(entry.id);
            shown.removeIf([&fed](const WorkspaceRecord& record) { return fed.contains(record.id()); });
        }
        m_model->setProjectNames(projectNames);
        // A published entry without links takes one only through its posted draft.
        if (section == ScheduleSection::history && !made.postedDrafts) {
            // Made when the Published tab first needs it and then kept in the lists, so the other
            // tabs do not pay for the walk through the records.
            QSet<QString>& postedDrafts = made.postedDrafts.emplace();
            for (const WorkspaceRecord& record : made.records)
                if (record.kind == RecordKind::draft && record.scheduleState() == ScheduleStatus::posted)
                    postedDrafts.insert(record.id());
        }
        // The set is dereferenced for the Published tab alone, where the block above has made sure
        // it exists.
        m_model->setPostedDrafts(section == ScheduleSection::history ? *made.postedDrafts : QSet<QString>());
        m_model->setSection(section);
        m_model->setRows(scheduleRows(section, shown,
                                      section == ScheduleSection::history ? feed : QList<CompanionPublication>(), zone,
                                      locale));
        m_rowsMadeFrom = std::move(from);
    }
    // If the card has no row any more, rowOf() is negative and no index is set here; showACard()
    // below deals with that.
    if (!current.isEmpty() && !m_list->currentIndex().isValid())
        if (const int row = m_model->rowOf(current); row >= 0)
            m_list->setCurrentIndex(m_model->index(row));
    // A card that left the list under the keyboard hands its place to another.
    static_cast<ScheduleCardList*>(m_list)->showACard();

    const bool empty = m_model->rowCount() == 0;
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
    m_emptyText->setText(emptyText(section));
    // The button sits in the empty state, so it shows when nothing is scheduled. readyCount
    // follows the filters, which means the tab it leads to has at least one draft under the same
    // filters.
    m_seeReady->setVisible(section == ScheduleSection::scheduled && readyCount > 0);

    const QJsonObject& settings = workspace.settings();
    m_postingControls->follow(settings);
    m_side->setVisible(section == ScheduleSection::scheduled);
    // The posting hours concern X, so they show with no channel filter or with "x", and are hidden
    // for "linkedin", for example.
    const bool hours = !m_channelFilter || fromRaw<SocialPlatform>(*m_channelFilter) == SocialPlatform::x;
    m_hours->setVisible(hours);
    // The records are handed over when the Scheduled tab first shows these lists; later rebuilds
    // just refresh the view. On other tabs hoursGiven stays as it is, so the records still arrive
    // when the writer switches over.
    if (section == ScheduleSection::scheduled && hours) {
        if (made.hoursGiven) {
            m_hours->refresh();
        } else {
            m_hours->setRecords(made.records);
            made.hoursGiven = true;
        }
    }
    // Called directly because the current card may be the same while its record has changed, in
    // which case currentChanged does not fire.
    refreshActions();
}

// Returns the cached lists when records and filters are unchanged. If just a filter changed, it
// keeps the records and sorts them anew; otherwise it reads the store. The reference points into
// m_lists, and a later call can replace what it refers to.
SchedulePage::Lists& SchedulePage::lists(Workspace& workspace)
{
    // Only the records the page can list or count, read from the store.
    const quint64 reload = workspace.lastRecordsChange().reload;
    // m_lists is tested first, so it is not dereferenced while empty; the line below relies on
    // this too. Until the workspace is loaded each call reads again, as what it found may be
    // incomplete.
    const bool read = !m_lists || m_lists->reload != reload || !workspace.isLoaded();
    if (!read && m_lists->projectFilter == m_projectFilter && m_lists->channelFilter == m_channelFilter)
        return *m_lists;
    Lists made;
    made.reload = reload;
    // A new number for each set of lists made, which is how rebuild() notices that its rows are
    // out of date.
    made.generation = ++m_listsMade;
    made.records = read ? scheduleRecords(workspace) : m_lists->records;
    made.projectFilter = m_projectFilter;
    made.channelFilter = m_channelFilter;
    made.listing.emplace(made.records, m_projectFilter, m_channelFilter);
    // The Published tab's count is the feed's on every tab.
    made.feed = publishing::PublishedPostFeed::entries(made.records, m_projectFilter, m_channelFilter);
    const bool filtered = m_projectFilter || m_channelFilter;
    const std::optional<ScheduleListing> unfiltered = filtered ? std::optional<ScheduleListing>(ScheduleListing(made.records))
                                                               : std::nullopt;
    // A second listing without filters is made just when a filter is set; otherwise the page's own
    // listing already counts everything.
    const ScheduleListing& counting = unfiltered ? *unfiltered : *made.listing;
    made.scheduledAcross = counting.count(ScheduleSection::scheduled);
    made.readyAcross = counting.count(ScheduleSection::ready);
    // The set depends on the records and not on the filters, so it is carried over when the
    // records are. After a fresh read it stays empty until rebuild() fills it. This must come
    // before m_lists is replaced.
    if (!read)
        made.postedDrafts = m_lists->postedDrafts;
    m_lists = std::move(made);
    return *m_lists;
}

// Gives a copy, so a caller can go on using the record after a rebuild has replaced the rows. It
// is empty without a current index and on rows that are not cards.
std::optional<WorkspaceRecord> SchedulePage::currentRecord() const
{
    const QModelIndex index = m_list->currentIndex();
    if (!index.isValid())
        return std::nullopt;
    const ScheduleRow& row = m_model->row(index.row());
    if (row.kind != ScheduleRow::Kind::card)
        return std::nullopt;
    return row.record;
}

// The counterpart for published rows. A row has one kind, so at most one of the two returns a
// value, and the actions use that to tell a feed entry from a card.
std::optional<CompanionPublication> SchedulePage::currentEntry() const
{
    const QModelIndex index = m_list->currentIndex();
    if (!index.isValid())
        return std::nullopt;
    const ScheduleRow& row = m_model->row(index.row());
    if (row.kind != ScheduleRow::Kind::published)
        return std::nullopt;
    return row.entry;
}

} // namespace quillmere::scheduling
