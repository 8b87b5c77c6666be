// The replies page on a generated workspace of 10,000 inbox rows (mentions of one X account, a
// tenth of them answered by a published reply), with the workspace window shown offscreen: showing
// the page from another page, timed from the press until the event loop is idle again (layout and
// paint included), beside a bare QListView over a QStringListModel of as many rows, shown afresh in
// the same process. The counters give the medians and the ratio of the medians; the target is 5x.
// And on a workspace of 5,000 inbox rows beside a writer's 10,000 drafts, ideas and sources: the
// page's first open in a window made afresh on the workspace opened afresh (as the program opens
// it), and its second open after the library, beside a bare list of 5,000 rows at the window's
// size; targets 3x and 1.5x.
#include "BenchReport.h"
#include "BenchWindow.h"
#include "BenchWorkspaces.h"

#include "audience/ui/RepliesPage.h"
#include "audience/ui/ReplyListModel.h"
#include "workspace/WorkspaceDatabase.h"

#include <QApplication>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace quillmere;
using namespace quillmere::bench;

namespace {

constexpr int inboxCount = 10000;

void fillInbox(Workspace& workspace, int count)
{
    const QDateTime start(QDate(2030, 1, 1), QTime(9, 0), QTimeZone::utc());
    workspace.withChanges([&] {
        WorkspaceDatabase& database = *workspace.database();
        for (int i = 0; i < count; ++i) {
            const QString post = QString::number(1'000'000 + i);
            WorkspaceRecord reply = WorkspaceRecord::newRecord(QStringLiteral("reply-inbox"), QString(), start);
            reply.fields.insert(QStringLiteral("id"), QString(QStringLiteral("reply-x-9-") + post));
            reply.fields.insert(QStringLiteral("accountId"), QStringLiteral("9"));
            reply.fields.insert(QStringLiteral("postId"), post);
            reply.fields.insert(QStringLiteral("platform"), QStringLiteral("x"));
            reply.fields.insert(QStringLiteral("author"), QStringLiteral("reader%1").arg(i % 500));
            reply.fields.insert(QStringLiteral("text"),
                                QStringLiteral("Reply %1: this thread on small tools made me rethink my own notes, thank you").arg(i));
            reply.fields.insert(QStringLiteral("url"), QString(QStringLiteral("https://x.com/i/web/status/") + post));
            reply.fields.insert(QStringLiteral("kind"), QStringLiteral("mention"));
            reply.fields.insert(QStringLiteral("createdAt"), workspaceTimestamp(start.addSecs(-i * 60)));
            reply.fields.insert(QStringLiteral("status"), i % 3 ? QStringLiteral("read") : QStringLiteral("unread"));
            reply.fields.insert(QStringLiteral("draftId"), QString());
            database.writeRecord(reply);
            if (i % 10 == 0) {
                WorkspaceRecord receipt = WorkspaceRecord::newRecord(QStringLiteral("publication"), workspace.projectID(), start);
                receipt.fields.insert(QStringLiteral("platform"), QStringLiteral("x"));
                receipt.fields.insert(QStringLiteral("status"), QStringLiteral("published"));
                receipt.fields.insert(QStringLiteral("accountId"), QStringLiteral("9"));
                receipt.fields.insert(QStringLiteral("replyToId"), post);
                database.writeRecord(receipt);
            }
        }
    });
}

void fill(Workspace& workspace) { fillInbox(workspace, inboxCount); }

struct ShownReplies : ShownWorkspaceWindow {
    ShownReplies()
        : ShownWorkspaceWindow(fill)
    {
    }
    int rows() const
    {
        auto* page = window->findChild<audience::RepliesPage*>();
        return page ? page->model().rowCount() : 0;
    }
};

void showPage(benchmark::State& state)
{
    ShownReplies shown;
    measureListPage(
        state, shown, WorkspacePage::library, WorkspacePage::replies, [&shown] { return shown.rows(); }, inboxCount,
        "the replies page did not list the inbox",
        [](int i) { return QStringLiteral("reader%1  Reply %2: this thread on small tools").arg(i % 500).arg(i); }, 5.0);
}

constexpr int smallInbox = 5000;
constexpr int writerRecords = 10000;

void firstAndSecondOpen(benchmark::State& state)
{
    FreshWorkspaceWindow shown([](Workspace& workspace) {
        fillInbox(workspace, smallInbox);
        const QString projectID = workspace.projectID();
        workspace.withChanges([&] {
            for (int i = 0; i < writerRecords; ++i)
                workspace.database()->writeRecord(benchRecord(i, projectID));
        });
    });
    BareListReference reference;
    measureFirstAndSecondOpen(
        state, shown, WorkspacePage::library, WorkspacePage::replies,
        [&shown] {
            auto* page = shown.window->findChild<audience::RepliesPage*>();
            return page && page->model().rowCount() == smallInbox;
        },
        "the replies page did not list the inbox",
        [&reference] {
            return reference.show(smallInbox, [](int i) {
                return QStringLiteral("reader%1  Reply %2: this thread on small tools").arg(i % 500).arg(i);
            }, QSize(1280, 720));
        },
        "showing a bare QListView of 5,000 rows", 3.0, 1.5);
}

} // namespace

BENCHMARK(showPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(firstAndSecondOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, "the replies page within 5x a bare QListView of as many rows; at 5,000 rows its first open within 3x, its "
                                             "second within 1.5x");
}
