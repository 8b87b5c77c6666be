/*
 * Builds the ideas page and keeps it in step with the workspace. Signals, tab changes and Show
 * events go through scheduleUpdate, which folds them into one queued updateNow; that rebuilds the
 * tab counts, cards and placeholder from the stored records. Clicks, keys and menus end in the
 * same few methods, which hand a route or record to the Navigator or change a status and leave it
 * to the workspace's signals to update the cards. A refresh runs as a coroutine that may outlive
 * the page, with m_busy barring a second one and m_round marking results that come too late.
 */
#include "ideas/ui/IdeasPage.h"

#include "base/Error.h"
#include "design/controls/PageHeading.h"
#include "design/controls/PrimaryActionStyle.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioTabs.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioTextStyles.h"
#include "design/controls/StudioRowKeys.h"
#include "ideas/IdeaRefresh.h"
#include "ideas/ui/IdeaActionPage.h"
#include "ideas/ui/IdeaCardDelegate.h"
#include "ideas/ui/IdeaCardModel.h"
#include "ideas/ui/IdeaDrafts.h"
#include "ideas/ui/IdeaPageSupport.h"
#include "ideas/ui/QuickXPage.h"
#include "ideas/ui/SavedIdeaPage.h"
#include "model/CompanionLibrary.h"
#include "model/PlatformName.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "providers/AgentStatus.h"
#include "providers/ContentStudio.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ideas {

namespace {

constexpr int cardSpacing = 20;

// Reads a field as an object whose values are all strings, such as the map from platform key to
// draft id. One value of another type discards the whole map: {"a": "id1", "b": 5} reads as {} and
// not as {"a": "id1"}.
QJsonObject textObject(const WorkspaceRecord& record, QLatin1StringView key)
{
    const QJsonValue value = record.fields.value(key);
    if (!value.isObject())
        return {};
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return {};
    }
    return object;
}

// The refresh of the project's open ideas, its research renewed first, over the back end the
// settings choose.
QCoro::Task<RefreshResult> studioRefresh(ModelSource model, Workspace* workspace, PlatformServices* services,
                                         QString projectID)
{
    // model() is called at each refresh, so the back end is chosen then and not when the page is
    // registered. The studio is a local of the coroutine, which keeps it alive until the awaited
    // refresh ends.
    const ContentStudio studio(*workspace, false, model());
    co_return co_await refreshWithResearch(
        studio, projectID, true, false,
        researchServices(studio, services->secrets(), services->http(), services->wallClock()));
}

// Decides tab membership for the cards, the tab counts and listed() alike, so the three agree. The
// tabs overlap: an idea with status "draft" and a non-empty versions map is under Open by its
// status and under Drafted by its versions, while a "picked" one is under Drafted even without
// versions.
bool listedIn(const WorkspaceRecord& idea, const QString& filter)
{
    if (idea[RecordField::status] == filter)
        return true;
    return filter == IdeasPage::draftedTab && !textObject(idea, RecordField::versions).isEmpty();
}

} // namespace

// Builds and connects the fixed widgets; whatever depends on the workspace is left to updateNow. A
// page under construction is not visible, so the scheduleUpdate at the end returns at once and the
// first Show event fills the page.
IdeasPage::IdeasPage(Navigator& navigator, Refresher refresher, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
    , m_refresher(std::move(refresher))
{
    setObjectName(QStringLiteral("pageFrame.") + rawValue(WorkspacePage::ideas));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new PageHeading(QStringLiteral("Post ideas"),
                                      QStringLiteral("Develop an angle, then turn it into a post when it\u2019s ready."), 42),
                      1);
    auto* progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(48);
    progress->setObjectName(QStringLiteral("ideas.progress"));
    progress->setAccessibleName(QStringLiteral("Refreshing ideas"));
    m_progress = progress;
    m_progress->hide();
    header->addWidget(m_progress);
    m_refresh = new StudioButton(QStringLiteral("Refresh ideas"), QStringLiteral("arrow.clockwise"));
    m_refresh->setObjectName(QStringLiteral("ideas.refresh"));
    connect(m_refresh, &QPushButton::clicked, this, &IdeasPage::refresh);
    header->addWidget(m_refresh);
    m_add = new StudioButton(QStringLiteral("New idea"), QStringLiteral("plus"));
    m_add->setObjectName(QStringLiteral("ideas.add"));
    applyPrimaryActionStyle(*m_add);
    connect(m_add, &QPushButton::clicked, this,
            [this] { m_navigator.navigate([this] { openNewRecord(m_navigator, RecordKind::idea); }); });
    header->addWidget(m_add);
    column->addLayout(header);

    m_tabs = new StudioTabs;
    m_tabs->setObjectName(QStringLiteral("ideas.tabs"));
    // m_filter, not the tab bar, holds the selected tab: updateNow writes it back with
    // setSelection, which is how a finished refresh or a project change returns to Open.
    connect(m_tabs, &StudioTabs::selectionEdited, this, [this](const QVariant& selection) {
        m_filter = selection.toString();
        scheduleUpdate();
    });
    column->addWidget(m_tabs);

    m_messageLabel = studioSelectableLabel(QString(), font());
    m_messageLabel->setObjectName(QStringLiteral("ideas.message"));
    m_messageLabel->setForegroundRole(QPalette::PlaceholderText);
    m_messageLabel->hide();
    column->addWidget(m_messageLabel);

    m_model = new IdeaCardModel(this);
    m_model->setKeysHint(QStringLiteral("Enter runs the card\u2019s main action; Shift+F10 lists every action."));
    m_view = new IdeaCardView(cardSpacing);
    m_view->setObjectName(QStringLiteral("ideas.cards"));
    m_view->setAccessibleName(QStringLiteral("Post ideas"));
    m_view->setModel(m_model);
    connect(m_view->cardDelegate(), &IdeaCardDelegate::partClicked, this, &IdeasPage::partClicked);
    connect(m_view->cardDelegate(), &IdeaCardDelegate::cardClicked, this, &IdeasPage::runMainAction);
    // Each card's actions from the keyboard, on the card that has the focus, and for a screen reader.
    StudioRowKeys::install(
        m_view, [this](const QModelIndex& index) { runMainAction(index.row()); }, {},
        [this](const QModelIndex& index, const QPoint& at) {
            popUp(cardActions(index.row()), m_view->viewport()->mapToGlobal(at), QStringLiteral("idea.cardMenu"));
        });
    StudioRowActions::install(m_view, [this](const QModelIndex& index) { return cardActions(index.row()); });
    column->addWidget(m_view, 1);

    m_placeholder = new QWidget;
    m_placeholder->setObjectName(QStringLiteral("ideas.placeholder"));
    auto* placeholder = new QVBoxLayout(m_placeholder);
    placeholder->setContentsMargins(0, 48, 0, 48);
    placeholder->setSpacing(10);
    auto* icon = new QLabel;
    icon->setPixmap(StudioIcons::pixmap(QStringLiteral("newspaper"), palette().color(QPalette::PlaceholderText), 40, devicePixelRatioF()));
    placeholder->addWidget(icon, 0, Qt::AlignHCenter);
    m_placeholderTitle = new QLabel;
    m_placeholderTitle->setTextFormat(Qt::PlainText);
    m_placeholderTitle->setObjectName(QStringLiteral("ideas.placeholder.title"));
    m_placeholderTitle->setFont(studioTextFont(StudioTextStyle::headline));
    placeholder->addWidget(m_placeholderTitle, 0, Qt::AlignHCenter);
    // How ideas come to this tab.
    m_placeholderDetail = new QLabel;
    m_placeholderDetail->setTextFormat(Qt::PlainText);
    m_placeholderDetail->setObjectName(QStringLiteral("ideas.placeholder.detail"));
    m_placeholderDetail->setWordWrap(true);
    m_placeholderDetail->setAlignment(Qt::AlignHCenter);
    m_placeholderDetail->setMaximumWidth(460);
    m_placeholderDetail->setForegroundRole(QPalette::PlaceholderText);
    placeholder->addWidget(m_placeholderDetail, 0, Qt::AlignHCenter);
    placeholder->addStretch(1);
    column->addWidget(m_placeholder, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StudioPage(content));

    Workspace& workspace = m_navigator.workspace();
    // The cards show ideas and the drafts made from them: other records' changes pass them by.
    connect(&workspace, &Workspace::recordsChanged, this, [this, &workspace] {
        const Workspace::RecordsChange& change = workspace.lastRecordsChange();
        const auto touches = [](const QList<WorkspaceRecord>& records) {
            return std::any_of(records.cbegin(), records.cend(), [](const WorkspaceRecord& record) {
                return record.kind == RecordKind::idea || record.kind == RecordKind::draft;
            });
        };
        if (change.whole || touches(change.added) || touches(change.removed))
            scheduleUpdate();
    });
    connect(&workspace, &Workspace::settingsChanged, this, &IdeasPage::scheduleUpdate);
    connect(&workspace, &Workspace::projectIDChanged, this, &IdeasPage::projectChanged);
    // A connection test that ends while the page is shown changes what the cards offer.
    connect(&m_navigator.status<agents::AgentStatus>(), &agents::AgentStatus::verifiedAgentConnectionChanged, this,
            &IdeasPage::scheduleUpdate);
    scheduleUpdate();
}

void IdeasPage::registerIn(PageRegistry& registry)
{
    // The refresher is a plain lambda that passes its captures by value to studioRefresh, whose
    // coroutine frame keeps its own copies. A refresh can therefore finish after the page, and the
    // refresher stored in it, are gone; the workspace and services behind the pointers must still
    // be there.
    registry.add(WorkspacePage::ideas, [](Navigator& navigator) {
        ModelSource model = settingsModel(navigator);
        Workspace* workspace = &navigator.workspace();
        PlatformServices* services = &navigator.services();
        return new IdeasPage(navigator, [model, workspace, services](QString projectID) {
            return studioRefresh(model, workspace, services, std::move(projectID));
        });
    });
    IdeaActionPage::registerIn(registry);
    SavedIdeaPage::registerIn(registry);
    QuickXPage::registerIn(registry);
}

// Show makes up for scheduleUpdate ignoring a hidden page: without it, changes made meanwhile
// would stay unseen. Qt marks the widget visible before sending Show, so isVisible() already holds
// here.
bool IdeasPage::event(QEvent* event)
{
    if (event->type() == pageRefreshEvent() || event->type() == QEvent::Show)
        scheduleUpdate();
    return QWidget::event(event);
}

QList<WorkspaceRecord> IdeasPage::listed(const QString& filter) const
{
    QList<WorkspaceRecord> found;
    for (const WorkspaceRecord& idea : m_navigator.workspace().items(RecordKind::idea)) {
        if (listedIn(idea, filter))
            found << idea;
    }
    return found;
}

// Asks for one updateNow from the event loop. Further requests are dropped while m_updateQueued is
// set, so several signals in a row rebuild the cards once, after the code that raised them has
// returned. The page is the context of the queued call, which is dropped if the page is deleted
// first.
void IdeasPage::scheduleUpdate()
{
    // A page not on screen brings itself up to date when it is shown.
    if (m_updateQueued || !isVisible())
        return;
    m_updateQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        // A page out of sight does not lay out its cards for every change: it catches up when it is
        // shown, whose Show event asks again.
        if (!isVisible()) {
            // Left set, the flag would make the next Show's request return early, and the page
            // would stop updating.
            m_updateQueued = false;
            return;
        }
        updateNow();
    }, Qt::QueuedConnection);
}

// Rebuilds everything that depends on the workspace or the page's state. The flag is cleared first
// so that a change raised during the rebuild can queue another. Each card receives the facts its
// actions are later decided from, so menus and the main action agree with what the card was given.
void IdeasPage::updateNow()
{
    m_updateQueued = false;
    Workspace& workspace = m_navigator.workspace();
    const bool writing = writingAvailable(m_navigator);
    m_refresh->setVisible(writing);
    // The same conditions refresh() checks for itself, since the button follows them only at the
    // next queued update.
    m_refresh->setEnabled(!m_busy && workspace.project().has_value());
    m_progress->setVisible(m_busy);
    m_messageLabel->setVisible(m_message.has_value());
    m_messageLabel->setText(m_message.value_or(QString()));

    const QList<WorkspaceRecord> ideas = workspace.items(RecordKind::idea);
    m_tabs->setTabs(
        {openTab, draftedTab},
        [](const QVariant& tab) { return tab.toString() == openTab ? QStringLiteral("Open") : QStringLiteral("Drafted"); },
        [ideas](const QVariant& tab) {
            return int(std::count_if(ideas.cbegin(), ideas.cend(),
                                     [&](const WorkspaceRecord& idea) { return listedIn(idea, tab.toString()); }));
        });
    m_tabs->setSelection(m_filter);

    // The project's drafts the cards link to, each read by its id.
    QHash<QString, std::optional<WorkspaceRecord>> drafts;
    // Looks up each draft id once per update and remembers misses too, as an empty optional. The
    // returned reference points into the hash, where a later insert may move the entries, so the
    // loop below copies the draft before asking for the next.
    const auto linkedDraft = [&](const QString& id) -> const std::optional<WorkspaceRecord>& {
        auto found = drafts.find(id);
        if (found == drafts.end()) {
            std::optional<WorkspaceRecord> draft = listedRecordOf(workspace, RecordKind::draft, id);
            if (draft && draft->projectID() != workspace.projectID())
                draft.reset();
            found = drafts.insert(id, std::move(draft));
        }
        return *found;
    };
    const QString missing = writing ? QString() : writingMissing(m_navigator).value_or(QString());
    QList<IdeaCardContent> cards;
    for (const WorkspaceRecord& idea : ideas) {
        if (!listedIn(idea, m_filter))
            continue;
        IdeaCardContent content;
        content.idea = idea;
        content.filter = m_filter;
        content.writingAvailable = writing;
        content.writingMissing = missing;
        content.hasImage = ideaImagePath(workspace, idea).has_value();
        const QJsonObject versions = textObject(idea, RecordField::versions);
        const QJsonObject mobile = textObject(idea, QLatin1StringView("mobileWritingVersions"));
        const QStringList platforms = CompanionLibrary::draftPlatforms(content.hasImage);
        // Draftable means that at least one platform is free in both maps. With platforms a and b,
        // versions holding a leaves b free and gives true; once mobileWritingVersions holds b, it
        // gives false. The platform list depends on hasImage, which must be set before this.
        content.draftable = std::any_of(platforms.cbegin(), platforms.cend(), [&](const QString& key) {
            return !versions.contains(key) && !mobile.contains(key);
        });
        QStringList keys = versions.keys();
        // Fixes the order of the linked drafts by platform key: the main action opens the first,
        // and buttons and menu entries refer to them by position.
        std::sort(keys.begin(), keys.end());
        for (const QString& key : keys) {
            if (const std::optional<WorkspaceRecord>& linked = linkedDraft(versions.value(key).toString()))
                content.linkedDrafts << *linked;
        }
        cards << content;
    }
    // The card with the keyboard focus keeps it, or hands it to the card now in its place.
    const QModelIndex current = m_view->currentIndex();
    // The id is read before setCards, after which the old row may hold another idea. If that idea
    // has left the list, the old row number is kept within bounds: with row 2 focused and two
    // cards left, min(2, 1) gives row 1.
    const QString currentID = current.isValid() ? m_model->card(current.row()).idea.id() : QString();
    m_model->setCards(cards);
    if (current.isValid() && !m_view->currentIndex().isValid() && m_model->rowCount() > 0) {
        const int row = m_model->rowOf(currentID);
        m_view->setCurrentIndex(m_model->index(row >= 0 ? row : std::min(current.row(), m_model->rowCount() - 1)));
    }
    m_view->setVisible(!cards.isEmpty());
    m_placeholder->setVisible(cards.isEmpty());
    const bool open = m_filter == openTab;
    m_placeholderTitle->setText(open ? QStringLiteral("No open ideas") : QStringLiteral("No ideas turned into drafts yet"));
    if (!open)
        m_placeholderDetail->setText(QStringLiteral("An idea moves here once you draft a post from it."));
    else if (writing)
        m_placeholderDetail->setText(QStringLiteral("Ideas arrive when you start one with New idea, when Refresh ideas "
                                                    "writes them from the project\u2019s research, or when a connected "
                                                    "agent or your notes suggest them."));
    else
        m_placeholderDetail->setText(QStringLiteral("Ideas arrive when you start one with New idea, or when a connected "
                                                    "agent or your notes suggest them."));
}

// A running refresh is not cancelled; raising m_round makes runRefresh drop its result instead.
// That allows m_busy to be cleared at once, so the new project can be refreshed while the old task
// still runs.
void IdeasPage::projectChanged()
{
    // Another project starts the page afresh: its tab, its notice, and no refresh of its own running.
    ++m_round;
    m_busy = false;
    m_filter = openTab;
    m_message.reset();
    scheduleUpdate();
}

void IdeasPage::refresh()
{
    if (m_busy)
        return;
    const std::optional<WorkspaceRecord> project = m_navigator.workspace().project();
    if (!project)
        return;
    // Set before the task starts, because a QCoro task runs at once up to its first suspension: a
    // refresher that never suspends has already cleared the flag when runRefresh returns.
    m_busy = true;
    scheduleUpdate();
    QCoro::connect(runRefresh(project->id()), this, [] {});
}

// Awaits the refresher and applies its result. What is needed right after the await is held in
// locals, since the page may be deleted meanwhile: the workspace takes the error, self tells
// whether the page still exists, and round whether its project has changed.
QCoro::Task<void> IdeasPage::runRefresh(QString projectID)
{
    QPointer<IdeasPage> self(this);
    const int round = m_round;
    Workspace* workspace = &m_navigator.workspace();
    std::optional<RefreshResult> result;
    std::optional<QString> failure;
    try {
        result = co_await m_refresher(projectID);
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    // Reported before the page is checked, so a failure is not lost when the page has gone or
    // moved on.
    if (failure) {
        workspace->setError(*failure);
    }
    // A page that went away, or now shows another project, keeps none of it.
    if (!self || round != m_round)
        co_return;
    // Only the task of the current round may clear the flag. If a refresh starts in round 0, the
    // project changes and a second starts in round 1, the first ends with 0 != 1 and returns
    // above, leaving the second marked busy.
    m_busy = false;
    if (result && workspace->projectID() == projectID) {
        QStringList lines{QString::number(result->written) + QStringLiteral(" new ideas \u00b7 ")
                          + QString::number(result->open.size()) + QStringLiteral(" open")};
        lines << result->warnings;
        m_message = lines.join(QLatin1Char('\n'));
        m_filter = openTab;
    }
    scheduleUpdate();
}

// For "skipped" the idea goes to Trash as it is, without a status being written. Otherwise a copy
// is edited and saved, so a failed save leaves the caller's record untouched; the failure goes to
// the workspace's error. Reopening with "draft" keeps the versions, so an idea with drafts is then
// listed under both tabs.
void IdeasPage::change(const WorkspaceRecord& idea, const QString& status)
{
    Workspace& workspace = m_navigator.workspace();
    try {
        if (status == QLatin1String("skipped")) {
            workspace.trashLibraryItem(idea);
        } else {
            WorkspaceRecord changed = idea;
            changed.setText(RecordField::status, status);
            changed.setText(QStringLiteral("skippedAt"), QString());
            workspace.save(changed);
        }
    } catch (const std::exception& error) {
        workspace.setError(errorDescription(error));
    }
}

// Only the id is kept, so row must be valid when this is called but may be outdated when the
// action runs. If the idea has moved from row 1 to row 3, the action gets the card at row 3 with
// its present content; if it has left the list, nothing happens.
std::function<void()> IdeasPage::onIdea(int row, std::function<void(const IdeaCardContent&)> action)
{
    // The card is found again by its idea: the list may change before the action runs.
    const QString id = m_model->card(row).idea.id();
    return [this, id, action = std::move(action)] {
        const int now = m_model->rowOf(id);
        if (now >= 0)
            action(m_model->card(now));
    };
}

// Add image appears only while the card has none; cardActions offers View image in the other case,
// and both lead to the same image action.
QList<StudioRowAction> IdeasPage::moreActions(int row)
{
    const IdeaCardContent& card = m_model->card(row);
    QList<StudioRowAction> actions;
    if (!card.hasImage)
        actions << StudioRowAction{QStringLiteral("Add image\u2026"), QStringLiteral("photo"), true,
                                   onIdea(row, [this](const IdeaCardContent& c) { showAction(c.idea, IdeaAction::image); })};
    actions << StudioRowAction{QStringLiteral("Draft newsletter\u2026"), QStringLiteral("envelope"), true,
                               onIdea(row, [this](const IdeaCardContent& c) { openNewsletter(c.idea); })};
    actions << StudioRowAction{QStringLiteral("Edit idea\u2026"), {}, true,
                               onIdea(row, [this](const IdeaCardContent& c) { edit(c.idea); })};
    actions << StudioRowAction{QStringLiteral("Skip idea"), {}, true,
                               onIdea(row, [this](const IdeaCardContent& c) { change(c.idea, QStringLiteral("skipped")); })};
    return actions;
}

// Under Open the list ends with the entries of moreActions; under Drafted it has the linked drafts
// and reopening instead, and no entry to add an image or skip. The row must exist, as it is not
// checked here.
QList<StudioRowAction> IdeasPage::cardActions(int row)
{
    const IdeaCardContent& card = m_model->card(row);
    const IdeaCardGeometry& geometry = m_view->cardDelegate()->geometry(m_model->index(row));
    QList<StudioRowAction> actions;
    const bool open = card.filter != draftedTab;
    if (open && card.writingAvailable) {
        actions << StudioRowAction{QStringLiteral("Draft from idea\u2026"), QStringLiteral("square.and.pencil"), card.draftable,
                                   onIdea(row, [this](const IdeaCardContent& c) { showAction(c.idea, IdeaAction::draft); })};
        actions << StudioRowAction{QStringLiteral("Give feedback\u2026"), {}, true,
                                   onIdea(row, [this](const IdeaCardContent& c) { showAction(c.idea, IdeaAction::feedback); })};
    }
    // Offered only if the card's layout has a toggle, whose title and symbol it takes over.
    if (const IdeaCardControl* toggle = geometry.control(IdeaCardPart::toggle)) {
        // Captured along with the title: the action sets the opposite of this state, so it does
        // what the entry said even if the card was toggled since.
        const bool expanded = m_model->isExpanded(row);
        actions << StudioRowAction{toggle->title, toggle->symbol, true, onIdea(row, [this, expanded](const IdeaCardContent& c) {
                                       m_model->setExpanded(m_model->rowOf(c.idea.id()), !expanded);
                                   })};
    }
    if (card.hasImage)
        actions << StudioRowAction{QStringLiteral("View image"), QStringLiteral("photo"), true,
                                   onIdea(row, [this](const IdeaCardContent& c) { showAction(c.idea, IdeaAction::image); })};
    if (open)
        return actions << moreActions(row);
    // The position is checked again when an entry runs: with three drafts at first and two by
    // then, i = 2 opens nothing.
    for (int i = 0; i < card.linkedDrafts.size(); ++i) {
        actions << StudioRowAction{QStringLiteral("Open ") + platformName(card.linkedDrafts.at(i)[RecordField::platform])
                                       + QStringLiteral(" draft"),
                                   QStringLiteral("arrow.up.right"), true, onIdea(row, [this, i](const IdeaCardContent& c) {
                                       if (i < c.linkedDrafts.size())
                                           openDraft(c.linkedDrafts.at(i));
                                   })};
    }
    actions << StudioRowAction{QStringLiteral("Draft newsletter\u2026"), QStringLiteral("envelope"), true,
                               onIdea(row, [this](const IdeaCardContent& c) { openNewsletter(c.idea); })};
    // An idea can be under Drafted by its versions alone, with its status still "draft"; only a
    // "picked" one has something to reopen.
    if (card.idea[RecordField::status] == QLatin1String("picked"))
        actions << StudioRowAction{QStringLiteral("Reopen idea"), {}, true,
                                   onIdea(row, [this](const IdeaCardContent& c) { change(c.idea, openTab); })};
    actions << StudioRowAction{QStringLiteral("Edit idea\u2026"), {}, true,
                               onIdea(row, [this](const IdeaCardContent& c) { edit(c.idea); })};
    return actions;
}

void IdeasPage::runMainAction(int row)
{
    // An invalid QModelIndex has row -1, so a call without a current card ends here.
    if (row < 0 || row >= m_model->rowCount())
        return;
    // Under Open, drafting when writing can and a platform is free; under Drafted, the first
    // linked draft. Otherwise, and whatever writing needs, the idea itself opens.
    const IdeaCardContent& card = m_model->card(row);
    if (card.filter != draftedTab && card.writingAvailable && card.draftable)
        showAction(card.idea, IdeaAction::draft);
    else if (card.filter == draftedTab && !card.linkedDrafts.isEmpty())
        openDraft(card.linkedDrafts.first());
    else
        edit(card.idea);
}

void IdeasPage::partClicked(int row, IdeaCardPart part, int which, const QRect& where)
{
    // A copy, so the card stays as it was clicked while the branches act on the model or the
    // workspace.
    const IdeaCardContent card = m_model->card(row);
    switch (part) {
    case IdeaCardPart::toggle: m_model->setExpanded(row, !m_model->isExpanded(row)); break;
    case IdeaCardPart::viewImage: showAction(card.idea, IdeaAction::image); break;
    case IdeaCardPart::draft: showAction(card.idea, IdeaAction::draft); break;
    case IdeaCardPart::feedback: showAction(card.idea, IdeaAction::feedback); break;
    case IdeaCardPart::more:
        popUp(moreActions(row), m_view->viewport()->mapToGlobal(where.bottomLeft() + QPoint(0, 4)), QStringLiteral("idea.moreMenu"));
        break;
    case IdeaCardPart::openDraft:
        if (which < card.linkedDrafts.size())
            openDraft(card.linkedDrafts.at(which));
        break;
    case IdeaCardPart::newsletter: openNewsletter(card.idea); break;
    case IdeaCardPart::reopen: change(card.idea, openTab); break;
    }
}

// popup() returns at once, so the chosen action runs after this method has ended, which is why the
// actions find their card again by id. No pointer to the menu is kept; WA_DeleteOnClose makes it
// delete itself, or closed menus would pile up.
void IdeasPage::popUp(const QList<StudioRowAction>& actions, const QPoint& at, const QString& name)
{
    QMenu* menu = StudioRowActions::menu(actions, this);
    menu->setObjectName(name);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
}

// The callback holds its own copies of the idea and action, so it does not depend on the caller's
// card if navigate runs it later. The three methods below follow the same pattern.
void IdeasPage::showAction(const WorkspaceRecord& idea, IdeaAction action)
{
    m_navigator.navigate([this, idea, action] { m_navigator.showRoute(IdeaActionRoute{idea, action}); });
}

void IdeasPage::edit(const WorkspaceRecord& idea)
{
    m_navigator.navigate([this, idea] { m_navigator.open(idea); });
}

void IdeasPage::openDraft(const WorkspaceRecord& draft)
{
    m_navigator.navigate([this, draft] { m_navigator.open(draft); });
}

void IdeasPage::openNewsletter(const WorkspaceRecord& idea)
{
    m_navigator.navigate([this, idea] { draftNewsletter(m_navigator, idea); });
}

} // namespace quillmere::ideas
