/*
 * Carries out one load of the research page as a chain of coroutines. runLoad refreshes the
 * credentials, decides whether a saved record will do, and otherwise hands over to loadRecent for
 * the brief tab or loadPlatform for a platform tab. A Load value is copied into each coroutine and
 * tells it, after a wait, whether the page still wants the result. The searches save their own
 * records; this code sets only the page's state, apart from the topic it stores on a refresh.
 */
#include "research/ResearchPageLoader.h"

#include "base/Error.h"
#include "model/PlatformName.h"
#include "research/BriefTopics.h"
#include "research/ResearchDiscovery.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

namespace quillmere::research {

namespace {

const QString starterTopic = QStringLiteral("Technology");

// One load's view of the page: its request, and whether it is still the page's and not cancelled.
struct Load {
    // Both pointers turn null when their object is destroyed, which can happen during a co_await.
    // They have to be tested again after a wait, before they are used.
    QPointer<Workspace> workspace;
    QPointer<ResearchPageState> state;
    ResearchRuns runs;
    SearchRequest request;
    CancellationToken cancellation;
    // Shared with the loader, so the counter stays valid even if the loader is destroyed while
    // this load is waiting.
    std::shared_ptr<const quint64> latest;
    quint64 number = 0;

    // The page still waits for this load: its request is the page's and no load started since.
    bool current() const { return state && workspace && state->request() == request && *latest == number; }
    bool cancelled() const { return cancellation.isCancelled(); }
    // A failure is shown only by a load the page still waits for.
    void fail(const QString& message) const
    {
        if (!cancelled() && current())
            state->setSearchError(message);
    }
    void finish() const
    {
        // Cancellation is left out of this test on purpose of the flag: a cancelled load that is
        // still the page's must end the searching display, while a superseded one must leave it to
        // the newer load.
        if (current())
            state->setSearching(false);
    }
};

// Keyed sources in an earlier brief ask for every source again, still without the model.
bool coveredKeyedSources(const std::optional<WorkspaceRecord>& brief)
{
    if (!brief)
        return false;
    // Compares the labels as a brief stores them, "X" and not the raw value "x". An entry counts
    // whatever its status, so a source that failed last time is asked again.
    for (const QJsonValue& entry : brief->fields.value(QStringLiteral("coverage")).toArray()) {
        const QJsonValue platform = entry.toObject().value(RecordField::platform);
        if (platform == QJsonValue(QStringLiteral("X")) || platform == QJsonValue(QStringLiteral("Reddit"))
            || platform == QJsonValue(QStringLiteral("YouTube")))
            return true;
    }
    return false;
}

// The arguments are taken by value so that the coroutine owns them while it is suspended. The
// order is: store the topic, run the brief, select it, and run a starter brief if the result has
// nothing to show.
QCoro::Task<void> loadRecent(Load load, QString topic, QString projectID, std::optional<WorkspaceRecord> cached, bool refresh)
{
    load.state->setSearching(true);
    // A topic over 180 characters is searched but not stored. The key holds the project id, and
    // savedTopic reads the same key back on the next load.
    if (refresh && !topic.isEmpty() && topic.size() <= 180) {
        try {
            load.workspace->set(QStringLiteral("researchTopic:") + load.workspace->projectID(), topic);
        } catch (const std::exception& error) {
            load.fail(errorDescription(error));
            load.finish();
            co_return;
        }
    }
    BriefRunRequest run{topic, projectID, publicSources, false, false, load.workspace->now()};
    // The callback keeps its own copy of the load and tests it at each call, as progress may
    // arrive after the page has moved on or been destroyed.
    run.progress = [load](const QList<SourceProgress>& progress) {
        if (!load.cancelled() && load.current())
            load.state->setSourceProgress(progress);
    };
    // A refresh asks all sources and uses the writing model if the credentials allow it. Without a
    // refresh the model stays off, and the earlier brief's coverage decides between all sources
    // and the public ones.
    if (refresh) {
        run.sources = allBriefSources;
        run.synthesize = load.state->credentials().canSynthesize;
    } else if (coveredKeyedSources(cached)) {
        run.sources = allBriefSources;
    }
    std::optional<WorkspaceRecord> brief;
    std::optional<QString> failure;
    try {
        brief = co_await load.runs.brief(run, load.cancellation);
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    if (failure) {
        load.fail(*failure);
        load.finish();
        co_return;
    }
    // The run may have saved its brief although the load was cancelled or superseded. The record
    // then stays in the workspace, but the page's selection is not moved to it.
    if (load.cancelled() || !load.current()) {
        load.finish();
        co_return;
    }
    load.state->setSelectedBriefID(brief->id());

    const QDateTime now = load.workspace->now();
    // After a refresh the user sees that the chosen topic found nothing, with no starter search.
    // The topic test avoids searching "Technology" a second time.
    if (datedItems(brief, now).isEmpty() && !refresh && topic != starterTopic) {
        std::optional<WorkspaceRecord> starter;
        for (const WorkspaceRecord& record : load.workspace->items(RecordKind::discovery)) {
            if (record[RecordField::platform] == QLatin1String("research-starter")) {
                starter = record;
                break;
            }
        }
        if (!fresh(starter, now)) {
            const BriefRunRequest starterRun{starterTopic, projectID, publicSources, false, true, now};
            try {
                // The returned record is not selected: the page keeps the brief for the user's
                // topic, and fallbackRecord can find the starter brief in the workspace.
                co_await load.runs.brief(starterRun, load.cancellation);
            } catch (const std::exception& error) {
                failure = errorDescription(error);
            }
            if (failure)
                load.fail(*failure);
        }
    }
    load.finish();
}

QCoro::Task<void> loadPlatform(Load load, ResearchPlatform platform, WorkspaceRecord project)
{
    load.state->setSearching(true);
    const std::optional<QString> saved = savedTopic(*load.workspace);
    PlatformRunRequest run{platform, project.id(), research::topic(saved.value_or(project[QStringLiteral("researchFocus")])),
                           QString(), load.workspace->now(), false};
    std::optional<QString> failure;
    // Stays true without a writing model, so the plain feed is then the first and sole search,
    // with an empty note.
    bool browse = true;
    if (load.state->credentials().canSynthesize) {
        PlatformRunRequest ranked = run;
        ranked.includeUnranked = true;
        bool discovered = false;
        try {
            co_await load.runs.discover(ranked, load.cancellation);
            discovered = true;
        } catch (const research_discovery::MissingSubjectError& error) {
            // Not the writing connection's fault: the project needs words to search for.
            load.fail(error.message());
            load.finish();
            co_return;
        } catch (const std::exception&) {
            // The model's failure is not shown: the plain feed stands in, saying why.
        }
        // The plain feed stands in for a failed ranking, but no second search is started once the
        // load is cancelled.
        browse = !discovered && !load.cancelled();
        run.note = unrankedNote;
        if (!discovered && load.cancelled())
            failure = QStringLiteral("The search was cancelled.");
    }
    if (browse) {
        // The ranking may have taken a while, so the time is read again. The workspace may also be
        // gone by now, in which case the earlier time is kept.
        run.now = load.workspace ? load.workspace->now() : run.now;
        try {
            co_await load.runs.browse(run, load.cancellation);
        } catch (const std::exception& error) {
            failure = errorDescription(error);
        }
    }
    if (failure)
        load.fail(QStringLiteral("Couldn\u2019t refresh ") + platformName(rawValue(platform)) + QStringLiteral(". ") + *failure
                  + QStringLiteral(" Try Refresh topics again."));
    load.finish();
}

QCoro::Task<void> runLoad(Load load, CredentialsCheck check)
{
    // An empty function means there is nothing to ask, and the state keeps the credentials it has.
    if (check) {
        ResearchCredentials credentials;
        try {
            credentials = co_await check();
        } catch (const std::exception&) {
            // Nothing the keyring could not answer counts as present.
        }
        // Set even for a superseded load, because the credentials do not depend on the request.
        if (load.state)
            load.state->setCredentials(credentials);
    }
    // This test also proves both pointers non-null for the references below. Those references must
    // not be used after a later co_await.
    if (load.cancelled() || !load.current())
        co_return;
    ResearchPageState& state = *load.state;
    Workspace& workspace = *load.workspace;
    // Clears what the previous load left: once superseded, it no longer resets the flag or the
    // error itself.
    state.setSearching(false);
    state.setSearchError(std::nullopt);
    const std::optional<WorkspaceRecord> project = workspace.project();
    if (!project || !tabReady(load.request.tab, state.credentials()))
        co_return;
    const bool refresh = load.request.refresh.has_value();
    const QDateTime now = workspace.now();

    if (load.request.tab == briefTab) {
        const QString typed = state.recentTopic().trimmed();
        QString topic = typed;
        // The typed topic counts just on a refresh. Otherwise the stored topic is used, then the
        // project's research focus.
        if (!refresh || typed.isEmpty())
            topic = savedTopic(workspace).value_or(research::topic((*project)[QStringLiteral("researchFocus")]));
        state.setRecentTopic(topic);
        std::optional<WorkspaceRecord> cached;
        for (const WorkspaceRecord& brief : recentBriefs(workspace)) {
            if (QString::compare(brief.title(), topic, Qt::CaseInsensitive) == 0) {
                cached = brief;
                break;
            }
        }
        // Set before the search, so an older brief on the same topic stays visible while the new
        // one is made.
        state.setSelectedBriefID(cached ? std::optional<QString>(cached->id()) : std::nullopt);
        const bool reuse = !refresh && fresh(cached, now) && !datedItems(cached, now).isEmpty();
        if (!reuse)
            co_await loadRecent(load, topic, project->id(), cached, refresh);
        co_return;
    }

    const std::optional<ResearchPlatform> platform = fromRaw<ResearchPlatform>(load.request.tab);
    if (!platform)
        co_return;
    const std::optional<WorkspaceRecord> saved = feed(workspace, load.request.tab);
    // The saved feed must also carry the project's current update time; editing the project
    // therefore leads to a new search.
    const bool reuse = !refresh && fresh(saved, now) && saved
        && (*saved)[QStringLiteral("profileUpdatedAt")] == (*project)[RecordField::updatedAt] && !itemsOf(saved).isEmpty();
    if (!reuse)
        co_await loadPlatform(load, *platform, *project);
}

} // namespace

ResearchPageLoader::ResearchPageLoader(Workspace& workspace, ResearchPageState& state, ResearchRuns runs,
                                       CredentialsCheck credentials)
    : m_workspace(&workspace)
    , m_state(&state)
    , m_runs(std::move(runs))
    , m_credentials(std::move(credentials))
{
}

QCoro::Task<void> ResearchPageLoader::load(SearchRequest request, CancellationToken cancellation) const
{
    // Numbered here, before the coroutine starts, so earlier loads count as superseded at once.
    // The counter is a plain integer, so loads have to be started and resumed on one thread.
    const quint64 number = ++*m_latest;
    return runLoad(Load{m_workspace, m_state, m_runs, std::move(request), std::move(cancellation), m_latest, number},
                   m_credentials);
}

} // namespace quillmere::research
