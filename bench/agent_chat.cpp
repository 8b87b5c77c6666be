// Opening a saved agent chat of 2,000 messages as the panel does it: the conversation read from the
// workspace file and decoded, its cards put in the conversation list, shown, scrolled to the end
// and painted; beside a bare QListView over a QStringListModel of the same texts, shown, scrolled
// and painted the same way, in the same process.

#include "BenchReport.h"
#include "BenchWorkspaces.h"
#include "agents/AgentChatSession.h"
#include "agents/ui/AgentChatConversationView.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceDatabase.h"

#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>

using namespace quillmere;
using namespace quillmere::agents;

namespace {

constexpr int messageCount = 2000;

// Stands in for the agent when a chat is constructed: it finishes at once with an empty answer,
// and the bench sends no turn.
QCoro::Task<QString> noReply(AgentChatTurn) { co_return QString(); }

// The clock stops only once the event loop is idle, so layout and paints that `action` merely
// queued are counted too.
double timed(const std::function<void()>& action)
{
    const qint64 start = bench::monotonicNanoseconds();
    action();
    bench::processUntilIdle();
    return double(bench::monotonicNanoseconds() - start) / 1e6;
}

void openingALongConversation(benchmark::State& state)
{
    QTemporaryDir scratch;
    Workspace workspace(scratch.path());
    const QString projectID = workspace.projects().first().id();
    StudioAgentConversation conversation;
    QStringList texts;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    // Even entries are the writer's and odd ones the agent's, 1,000 of each, stamped one second
    // apart. Only the agent's entries name an agent.
    for (int i = 0; i < messageCount; ++i) {
        const bool mine = i % 2 == 0;
        const QString text = bench::paragraph(i);
        texts << text;
        conversation.entries << StudioAgentConversation::Entry{QUuid::createUuid(), start.addSecs(i),
                                                               mine ? AgentChatRole::you : AgentChatRole::agent, text,
                                                               mine ? std::nullopt : std::optional(StudioChatAgent::claude)};
    }
    // Saved once, before the loop, so no round times the writing.
    workspace.database()->saveAgentChat(conversation, projectID, true);

    std::vector<double> page, reference;
    for (auto _ : state) {
        // Made and bound outside the timed part, which starts at opening the conversation.
        StudioAgentChat chat(noReply);
        chat.bind(workspace.database(), projectID);
        std::unique_ptr<AgentChatConversationView> view;
        const double opened = timed([&] {
            chat.open(conversation.id);
            view = std::make_unique<AgentChatConversationView>();
            view->resize(572, 330);
            view->entries()->setRows(AgentChatEntryModel::rowsOf(chat.entries()));
            view->show();
            view->scrollToEnd();
            // Lets the work queued by showing and scrolling finish before the grab, which renders
            // the widget into a pixmap.
            bench::processUntilIdle();
            view->grab();
        });
        // Checked after the clock has stopped. A failure in the first round leaves both lists
        // empty, so their medians are 0 and the reported ratio is 0.
        if (view->entries()->rowCount() != messageCount) {
            state.SkipWithError("the conversation did not open");
            break;
        }
        // Destroyed here so that neither its teardown nor its events fall into the reference's
        // time.
        view.reset();

        // New each round, so filling the model is timed as filling the cards is. Declared before
        // the view, it outlives it.
        QStringListModel model;
        std::unique_ptr<QListView> bare;
        const double plain = timed([&] {
            model.setStringList(texts);
            bare = std::make_unique<QListView>();
            bare->setWordWrap(true);
            bare->setModel(&model);
            bare->resize(572, 330);
            bare->show();
            bare->scrollToBottom();
            bench::processUntilIdle();
            bare->grab();
        });
        bare.reset();
        // Milliseconds to the seconds the library expects: 250 becomes 0.25. The reference reaches
        // only the figure.
        state.SetIterationTime(opened / 1e3);
        page.push_back(opened);
        reference.push_back(plain);
    }
    bench::Figure time = bench::beside("time", bench::median(page), "a bare QListView over the same texts", bench::median(reference));
    // A page at 400 ms beside a reference at 100 ms gives 4, within the target. The target is only
    // reported; exceeding it stops nothing.
    time.targetRatio = 5.0;
    bench::report(state, time);
}
// Manual time makes the library use the time set in each round, leaving out the reference list.
// With five rounds the median is the third smallest time.
BENCHMARK(openingALongConversation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, "opening a 2,000-message conversation within 5x a bare QListView");
}
