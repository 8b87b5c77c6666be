/*
 * Assembles the research page and keeps it in step with its state, its workspace and the search
 * under way. Signals do no work themselves: they queue updateNow, which copies the state into the
 * widgets, or startLoad, which hands the current request to the loader, and several signals in one
 * turn of the event loop lead to one run. m_running is the token of the latest load; stopping,
 * hiding, changing project, loading again and destroying the page all cancel it. programRuns and
 * keyringCredentials supply the searches and the credentials check that the loader is built with.
 */
#include "research/ui/ResearchPage.h"

#include "accounts/ManagedSocialAccounts.h"
#include "research/ResearchAccess.h"
#include "design/controls/PageHeading.h"
#include "design/controls/PrimaryActionStyle.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioRule.h"
#include "design/controls/StudioScrollView.h"
#include "design/controls/StudioTabs.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "providers/AgentStatus.h"
#include "providers/ProviderKey.h"
#include "providers/WorkspaceAgentConnection.h"
#include "providers/WritingBackEnd.h"
#include "providers/WritingProviders.h"
#include "providers/ContentStudio.h"
#include "research/BriefRun.h"
#include "research/ResearchDiscovery.h"
#include "workspace/WorkspaceError.h"
#include "research/ui/ResearchControls.h"
#include "research/ui/ResearchSections.h"
#include "research/ui/SavedReferencesSection.h"
#include "workspace/Workspace.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace quillmere::research {

namespace {

// A source's word in the progress row.
QString sourceStanding(const std::optional<CoverageStatus>& outcome)
{
    // No outcome yet means the source is still being searched.
    if (!outcome)
        return QStringLiteral("searching\u2026");
    switch (*outcome) {
    case CoverageStatus::searched:
    case CoverageStatus::sevenDaySearch: return QStringLiteral("done");
    case CoverageStatus::failed: return QStringLiteral("couldn\u2019t load");
    case CoverageStatus::unavailable: return QStringLiteral("not set up");
    }
    // Each named status has returned above; this answers only for a value outside them.
    return QString();
}

// Each answer comes from the keyring or the connections without reading a secret.
QCoro::Task<ResearchCredentials> askKeyring(SecretStore* secrets, QPointer<accounts::ManagedSocialAccounts> accounts,
                                            QPointer<Workspace> workspace, QPointer<agents::AgentStatus> agentStatus,
                                            Preferences* preferences)
{
    // The task can outlast the page between two waits, so the objects that may go away come as
    // QPointers and are tested again after each wait. The secret store and the preferences are
    // plain pointers and must outlive the task.
    ResearchCredentials credentials;
    credentials.hasApify = co_await providers::isProviderKeySaved(*secrets, ProviderKey::apify);
    const bool xKey = co_await providers::isProviderKeySaved(*secrets, ProviderKey::x);
    bool xAccount = false;
    // A key or an account is enough for X, so the accounts are asked only when no key is saved.
    if (!xKey && accounts)
        xAccount = co_await accounts->hasSavedAccount(SocialPlatform::x);
    credentials.hasX = xKey || xAccount;
    // With the workspace gone the writing settings cannot be read, and canSynthesize keeps its
    // initial value.
    if (!workspace)
        co_return credentials;
    const QJsonObject settings = workspace->settings();
    // Writing through an API needs the saved key of the provider the settings choose; otherwise a
    // connected agent is what counts.
    if (providers::studioWritingConnection(settings) == providers::StudioWritingConnection::api) {
        const ProviderKey writing = WritingProviders::fromSettings(settings, std::nullopt, std::nullopt).writingProvider;
        credentials.canSynthesize = co_await providers::isProviderKeySaved(*secrets, writing);
    } else if (agentStatus) {
        credentials.canSynthesize = agents::agentConnected(*workspace, *agentStatus, *preferences);
    }
    co_return credentials;
}

} // namespace

ResearchPage::ResearchPage(Navigator& navigator, ResearchRuns runs, CredentialsCheck credentials, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
    , m_loader(navigator.workspace(), m_state, std::move(runs), std::move(credentials))
{
    setObjectName(QStringLiteral("pageFrame.") + rawValue(WorkspacePage::research));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto* heading = new QHBoxLayout;
    heading->addWidget(new PageHeading(QStringLiteral("Worth your attention."),
                                       QStringLiteral("Find relevant posts and news, and save sources for your drafts."), 42),
                       1, Qt::AlignVCenter);
    column->addLayout(heading);

    m_tabs = new StudioTabs;
    m_tabs->setObjectName(QStringLiteral("research.tabs"));
    QVariantList tabs;
    for (const QString& tab : researchTabs())
        tabs << tab;
    m_tabs->setTabs(tabs, [](const QVariant& tab) { return tabLabel(tab.toString()); }, {},
                    [](const QVariant& tab) { return tab.toString(); });
    m_tabs->setSelection(m_state.request().tab);
    // The tab goes into the state, and updateNow sets the control from there, so the state and not
    // the control decides which tab is shown.
    connect(m_tabs, &StudioTabs::selectionEdited, this, [this](const QVariant& tab) { m_state.chooseTab(tab.toString()); });
    column->addWidget(m_tabs);

    m_progress = new QWidget;
    m_progress->setObjectName(QStringLiteral("research.progress"));
    auto* progressColumn = new QVBoxLayout(m_progress);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(4);
    auto* progress = new QHBoxLayout;
    progress->setSpacing(8);
    auto* spinner = new QProgressBar;
    // An empty range makes Qt show a busy bar, since the length of a search is not known.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(48);
    spinner->setAccessibleName(QStringLiteral("Looking for recent sources"));
    progress->addWidget(spinner);
    progress->addWidget(plainLabel(QStringLiteral("Looking for recent sources\u2026"), font(), true), 1);
    m_stop = new StudioButton(QStringLiteral("Stop"), QStringLiteral("stop.fill"));
    m_stop->setObjectName(QStringLiteral("research.stop"));
    m_stop->setAccessibleDescription(QStringLiteral("Stops the search; nothing is saved."));
    connect(m_stop, &QPushButton::clicked, this, &ResearchPage::stopSearch);
    progress->addWidget(m_stop);
    progressColumn->addLayout(progress);
    m_sourceProgress = studioSecondaryLabel(QString(), StudioTextStyle::caption, StudioTextWrap::words);
    m_sourceProgress->setObjectName(QStringLiteral("research.sourceProgress"));
    // Plain text, so that nothing in a source's name or failure sentence can be taken for markup.
    m_sourceProgress->setTextFormat(Qt::PlainText);
    progressColumn->addWidget(m_sourceProgress);
    m_sourceFailures = studioSecondaryLabel(QString(), StudioTextStyle::callout, StudioTextWrap::words);
    m_sourceFailures->setObjectName(QStringLiteral("research.sourceFailures"));
    m_sourceFailures->setTextFormat(Qt::PlainText);
    progressColumn->addWidget(m_sourceFailures);
    m_progress->hide();
    column->addWidget(m_progress);

    m_error = new QWidget;
    m_error->setObjectName(QStringLiteral("research.error"));
    auto* error = new QHBoxLayout(m_error);
    error->setContentsMargins(0, 0, 0, 0);
    error->setSpacing(6);
    error->addWidget(studioSymbolLabel(QStringLiteral("exclamationmark.circle"), 14), 0, Qt::AlignTop);
    m_errorText = plainLabel(QString(), font(), true);
    m_errorText->setObjectName(QStringLiteral("research.errorText"));
    error->addWidget(m_errorText, 1);
    m_error->hide();
    column->addWidget(m_error);

    // One button serves both sections: updateNow moves it into the slot of the section on show,
    // and it starts in the brief's.
    m_refresh = new StudioButton(QStringLiteral("Refresh topics"), QStringLiteral("arrow.clockwise"));
    m_refresh->setObjectName(QStringLiteral("research.refresh"));
    applyPrimaryActionStyle(*m_refresh);
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_state.requestRefresh(); });

    // Both sections are given the page's one set of opened excerpts, so it lasts while cards are
    // built again; projectChanged empties it.
    m_brief = new BriefSection(m_navigator, m_state, m_expandedExcerpts);
    column->addWidget(m_brief);
    m_platform = new PlatformSection(m_navigator, m_state, m_expandedExcerpts);
    // Only one of the two sections shows at a time, and the first updateNow settles which.
    m_platform->hide();
    column->addWidget(m_platform);
    m_brief->refreshSlot()->addWidget(m_refresh);

    column->addWidget(new StudioRule(Qt::Horizontal));
    m_references = new SavedReferencesSection(m_navigator, m_state);
    column->addWidget(m_references);
    column->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(StudioPage::scrolling(content));

    Workspace& workspace = m_navigator.workspace();
    // Changes of records, settings or state only redraw the page. A new search comes from a
    // changed request, and a change of project does both.
    connect(&workspace, &Workspace::recordsChanged, this, &ResearchPage::scheduleUpdate);
    connect(&workspace, &Workspace::settingsChanged, this, &ResearchPage::scheduleUpdate);
    connect(&workspace, &Workspace::projectIDChanged, this, &ResearchPage::projectChanged);
    connect(&m_state, &ResearchPageState::changed, this, &ResearchPage::scheduleUpdate);
    connect(&m_state, &ResearchPageState::requestChanged, this, &ResearchPage::scheduleLoad);
}

ResearchPage::~ResearchPage()
{
    // Tells a load still under way to stop, since the page it works for is going.
    m_running.cancel();
}

void ResearchPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::research, [](Navigator& navigator) -> QWidget* {
        return new ResearchPage(navigator, programRuns(navigator), keyringCredentials(navigator));
    });
}

namespace {

// The writer's own content studio for one run over the workspace, with the run's token.
ContentStudio runStudio(PlatformServices& services, const QPointer<Workspace>& workspace, const CancellationToken& cancellation)
{
    // The workspace can be destroyed before a queued run begins. Thrown inside the run's
    // coroutine, the error reaches whoever awaits that run.
    if (!workspace)
        throw WorkspaceError(QStringLiteral("The workspace is unavailable."));
    return ContentStudio(*workspace, false, providers::chooseWritingModel(*workspace, providers::writingServices(services)),
                         cancellation);
}

} // namespace

ResearchRuns ResearchPage::programRuns(Navigator& navigator)
{
    ResearchRuns runs;
    // The runs can outlast the page, so they capture the services and the workspace and never the
    // page itself.
    PlatformServices* services = &navigator.services();
    QPointer<Workspace> workspace = &navigator.workspace();
    // The request and the token are taken by value, so the coroutine keeps its own copies across
    // waits. The captures live in the lambda, not in the coroutine, so the ResearchRuns holding it
    // must stay alive while a run is under way.
    runs.brief = [services, workspace](BriefRunRequest request, CancellationToken cancellation) -> QCoro::Task<WorkspaceRecord> {
        QList<RecentResearchSource> sources;
        for (const QString& name : std::as_const(request.sources)) {
            // A name that matches no known source is left out without an error, so the list can
            // come out shorter than the request's, or empty.
            if (const std::optional<RecentResearchSource> source = fromRaw<RecentResearchSource>(name))
                sources.append(*source);
        }
        // The same brief asked for again while it is searched (Refresh after Stop, another tab and
        // back) waits for that search rather than starting a second.
        auto start = [services, workspace, request, sources](CancellationToken run) -> QCoro::Task<WorkspaceRecord> {
            // The studio works under the token handed to this function, not under the one of the
            // request that asked, because the search may be serving more than one caller.
            const ContentStudio studio = runStudio(*services, workspace, run);
            // A local of the coroutine, so it lives until the search it serves has finished.
            const research::ResearchAccess access(services->http(), services->secrets(), services->wallClock());
            recent_research::BriefRunServices briefServices = access.briefRun();
            briefServices.progress = request.progress;
            co_return co_await recent_research::run(studio, std::move(briefServices), request.topic, request.projectID,
                                                    sources, request.synthesize, request.starter, request.now);
        };
        // Project, topic, sources, synthesis and starter are what runOnce is given to tell
        // searches apart. The time and the progress callback travel only inside start, so a later
        // request does not count as different because of them.
        co_return co_await recent_research::runOnce(request.projectID, request.topic, sources, request.synthesize,
                                                    request.starter, std::move(start), std::move(cancellation));
    };
    // Platform research, ranked by the writing model or the plain feed; each run holds its access
    // (an account session) for as long as it runs.
    const auto platformRun = [services, workspace](bool ranked) -> ResearchRuns::PlatformRun {
        return [services, workspace, ranked](PlatformRunRequest request, CancellationToken cancellation) -> QCoro::Task<WorkspaceRecord> {
            const ContentStudio studio = runStudio(*services, workspace, cancellation);
            const research::ResearchAccess access(services->http(), services->secrets(), services->wallClock());
            research_discovery::DiscoveryServices discovery = access.discovery(studio);
            // The studio already has the token; the discovery gets it too, so that cancelling
            // reaches both the fetching and the writing.
            discovery.cancellation = cancellation;
            // The ranked run takes the choice whether to include unranked posts; the plain feed
            // takes the topic and the note instead.
            if (ranked)
                co_return co_await research_discovery::discover(std::move(discovery), request.platform, request.projectID,
                                                                request.now, request.includeUnranked);
            co_return co_await research_discovery::browse(std::move(discovery), request.platform, request.projectID,
                                                          request.topic, request.note, request.now);
        };
    };
    runs.discover = platformRun(true);
    runs.browse = platformRun(false);
    return runs;
}

CredentialsCheck ResearchPage::keyringCredentials(Navigator& navigator)
{
    // The function returned below copies these pointers, so each call starts a fresh check that
    // does not depend on the page.
    SecretStore* secrets = &navigator.services().secrets();
    Preferences* preferences = &navigator.services().preferences();
    QPointer<accounts::ManagedSocialAccounts> accounts = &navigator.status<accounts::ManagedSocialAccounts>();
    QPointer<agents::AgentStatus> agentStatus = &navigator.status<agents::AgentStatus>();
    QPointer<Workspace> workspace = &navigator.workspace();
    return [=] { return askKeyring(secrets, accounts, workspace, agentStatus, preferences); };
}

bool ResearchPage::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        // Back from another page of the window: the page starts as it first did.
        if (std::exchange(m_leftPage, false))
            m_state.reset();
        // Hiding cancelled the load, and updates are dropped while the page is hidden, so both are
        // asked for again on each show.
        scheduleLoad();
        scheduleUpdate();
        break;
    case QEvent::Hide:
        // The load stops with the page; another page of the window discards the page's state.
        m_running.cancel();
        // When the page is hidden while the navigator is still on research, for instance together
        // with its window, the mark stays false and the tab and results are kept for the return.
        m_leftPage = m_navigator.page() != WorkspacePage::research;
        break;
    default: break;
    }
    // The cases above only add to the widget's own handling, so each event still goes on to
    // QWidget.
    return QWidget::event(event);
}

void ResearchPage::stopSearch()
{
    // The search under way ends here; what was saved before stays as it was.
    m_running.cancel();
    m_state.setSearching(false);
    // Said where the search said how it went, so the writer knows the stop took.
    m_state.setSearchError(QStringLiteral("The search was stopped. Nothing new was saved."));
    // Queued behind any update the two state changes asked for, because that update is what turns
    // the button on again.
    QMetaObject::invokeMethod(
        this, [this] {
            // A disabled button cannot take the focus, and the page may have nothing to refresh.
            if (m_refresh->isEnabled())
                m_refresh->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void ResearchPage::projectChanged()
{
    // Another project: none of the old project's search, progress or error stays.
    m_running.cancel();
    // Opened excerpts are remembered by position, so without this the new project's cards in the
    // same places would open too.
    m_expandedExcerpts.clear();
    // The load is cancelled before the state is wiped, and resetting may itself ask for a load;
    // the queue flag folds that into the one requested below.
    m_state.reset();
    scheduleLoad();
    scheduleUpdate();
}

void ResearchPage::scheduleLoad()
{
    // One queued load serves all requests made before it runs, since startLoad reads the request
    // only then.
    if (m_loadQueued)
        return;
    m_loadQueued = true;
    QMetaObject::invokeMethod(this, &ResearchPage::startLoad, Qt::QueuedConnection);
}

void ResearchPage::startLoad()
{
    // Cleared before anything else, so a request made while the load starts is queued again and
    // not lost.
    m_loadQueued = false;
    // Cancelled even when the page turns out to be hidden: the request it was serving is no longer
    // current.
    m_running.cancel();
    if (!isVisible())
        return;
    // Each load gets a token of its own, so cancelling the one before does not stop this one.
    m_running = CancellationToken();
    // The loader was built with the page's state and reports there, so nothing is left to do when
    // it finishes.
    QCoro::connect(m_loader.load(m_state.request(), m_running), this, [] {});
}

void ResearchPage::scheduleUpdate()
{
    // A hidden page drops the request, because showing it queues an update of its own.
    if (m_updateQueued || !isVisible())
        return;
    m_updateQueued = true;
    QMetaObject::invokeMethod(this, &ResearchPage::updateNow, Qt::QueuedConnection);
}

void ResearchPage::updateNow()
{
    m_updateQueued = false;
    // The page may have been hidden between the queueing and this call.
    if (!isVisible())
        return;
    const QString tab = m_state.request().tab;
    m_tabs->setSelection(tab);
    const bool searching = m_state.searching();
    // A refresh needs three things: no search running, the credentials this tab depends on, and a
    // selected project.
    const bool refreshable = !searching && tabReady(tab, m_state.credentials()) && m_navigator.workspace().project().has_value();
    // Refresh and Stop stand in for each other while a search runs, and the keyboard goes with
    // them: a focused control that turned off or went away would hand it to the next one down the
    // page, and the page would scroll there.
    if (searching) {
        // The row is shown before Stop is given the focus, since a hidden control cannot hold it.
        m_progress->setVisible(true);
        if (m_refresh->hasFocus())
            m_stop->setFocus(Qt::OtherFocusReason);
    } else {
        // The reverse order for the same reason: Refresh is enabled first, then takes the focus,
        // and only then does the row with Stop disappear.
        m_refresh->setEnabled(refreshable);
        if (m_stop->hasFocus() && refreshable)
            m_refresh->setFocus(Qt::OtherFocusReason);
        m_progress->setVisible(false);
    }
    QStringList standings;
    QStringList failures;
    for (const SourceProgress& source : m_state.sourceProgress()) {
        // One entry for each source, as in "name: done", joined by dots on one line; sentences
        // about failures go below, one to a line.
        standings.append(displayName(source.source) + QStringLiteral(": ") + sourceStanding(source.outcome));
        if (!source.sentence.isEmpty())
            failures.append(source.sentence);
    }
    m_sourceProgress->setText(standings.join(QStringLiteral("  \u00b7  ")));
    m_sourceProgress->setVisible(!standings.isEmpty());
    m_sourceFailures->setText(failures.join(u'\n'));
    m_sourceFailures->setVisible(!failures.isEmpty());
    // The error has its own row outside the progress panel, so it stays readable after the search
    // has ended.
    m_error->setVisible(m_state.searchError().has_value());
    m_errorText->setText(m_state.searchError().value_or(QString()));
    // While searching, this is where Refresh is turned off, after the focus has already moved to
    // Stop.
    m_refresh->setEnabled(refreshable);

    const bool brief = tab == briefTab;
    QHBoxLayout* slot = brief ? m_brief->refreshSlot() : m_platform->refreshSlot();
    // The button's parent tells which section holds it, so it moves only when the tab has changed
    // sides. Adding it to the other layout gives it a new parent, which costs it the focus, so
    // that is noted before and given back after.
    if (m_refresh->parentWidget() != (brief ? static_cast<QWidget*>(m_brief) : m_platform)) {
        const bool hadFocus = m_refresh->hasFocus();
        slot->addWidget(m_refresh);
        if (hadFocus)
            m_refresh->setFocus(Qt::OtherFocusReason);
    }
    // Any tab other than the brief's is shown by the platform section.
    m_brief->setVisible(brief);
    m_platform->setVisible(!brief);
    // Only the section on show is refreshed; the other catches up in the update that brings it
    // back.
    if (brief)
        m_brief->refresh();
    else
        m_platform->refresh();
    // The saved references stand below both kinds of tab, so they are refreshed either way.
    m_references->refresh();
}

} // namespace quillmere::research
