// The post ideas page with 1,003 open ideas in the selected project, in the workspace window shown
// offscreen at 1280 by 720: opening the page the first time in a window made afresh, and opening it
// again after another page. Each is timed from the sidebar press until the event loop is idle
// again (layout and paint included), beside a reference in the same process: a bare QListView over
// a QStringListModel of the same ideas' titles, shown afresh at the same size. The counters give
// the medians and the ratio of the medians.
#include "BenchReport.h"
#include "BenchWorkspaces.h"

#include "app/AppServices.h"
#include "app/ui/WorkspaceWindow.h"
#include "ideas/ui/IdeasPage.h"
#include "workspace/Workspace.h"

#include <QListView>
#include <QSettings>
#include <QStringListModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace quillmere;
using namespace quillmere::bench;

namespace {

constexpr int ideaCount = 1003;

// An idea's text as ideas come: a line, a few short paragraphs, or a long paragraph.
QString ideaText(int i)
{
    switch (i % 3) {
    case 0: return QStringLiteral("A short hook for idea %1.").arg(i);
    case 1:
        return QStringLiteral("What I changed in build %1.\n\nThe constraint that pushed back.\n\nWhat the tool does now, "
                              "and what readers could try.")
            .arg(i);
    default: return paragraph(i).left(600);
    }
}

struct ShownIdeas {
    QTemporaryDir scratch;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<WorkspaceWindow> window;
    QStringList titles;

    ShownIdeas()
    {
        // The user's own preferences stay untouched.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.filePath(QStringLiteral("preferences")));
        workspace = std::make_unique<Workspace>(scratch.filePath(QStringLiteral("ws")));
        if (workspace->startupError())
            qFatal("%s", qPrintable(*workspace->startupError()));
        workspace->set(QStringLiteral("writingConnection"), QStringLiteral("api"));
        const QString projectID = workspace->projectID();
        workspace->withChanges([&] {
            for (int i = 0; i < ideaCount; ++i) {
                WorkspaceRecord idea = WorkspaceRecord::newRecord(QStringLiteral("idea"), projectID, QDateTime::currentDateTimeUtc());
                idea.setText(QStringLiteral("topic"), QStringLiteral("Idea %1: a small tool that keeps its folder").arg(i));
                idea.setText(QStringLiteral("text"), ideaText(i));
                idea.setText(QStringLiteral("status"), QStringLiteral("draft"));
                workspace->save(idea);
            }
        });
        for (const WorkspaceRecord& idea : workspace->items(QStringLiteral("idea")))
            titles << idea.title();
        services = std::make_unique<AppServices>();
        openWindow();
    }
    ~ShownIdeas()
    {
        window.reset();
        workspace.reset();
    }
    void openWindow()
    {
        window.reset();
        processUntilIdle();
        window = std::make_unique<WorkspaceWindow>(*workspace, *services);
        window->resize(1280, 720);
        window->show();
        window->pressPage(WorkspacePage::schedule);
        processUntilIdle();
    }
    int cards() const
    {
        auto* page = window->findChild<ideas::IdeasPage*>();
        return page ? int(page->listed(ideas::IdeasPage::openTab).size()) : 0;
    }
};

// A bare list of the same titles, the reference.
struct ReferenceList {
    QStringListModel model;
    std::unique_ptr<QListView> view;

    explicit ReferenceList(const QStringList& titles) { model.setStringList(titles); }
    void show()
    {
        view = std::make_unique<QListView>();
        view->setModel(&model);
        view->resize(1280, 720);
        view->show();
    }
};

double timed(const std::function<void()>& action)
{
    const qint64 start = monotonicNanoseconds();
    action();
    processUntilIdle();
    return double(monotonicNanoseconds() - start) / 1e6;
}

void report(benchmark::State& state, const std::vector<double>& page, const std::vector<double>& reference)
{
    Figure time = beside("time", median(page), "showing a bare QListView of the same ideas' titles", median(reference));
    time.targetRatio = 5.0;
    time.details.push_back({"ideas", double(ideaCount)});
    bench::report(state, {time});
}

// The first opening of the page in each window: the page is built, its cards laid out and painted.
void openingThePageFirst(benchmark::State& state)
{
    ShownIdeas shown;
    ReferenceList reference(shown.titles);
    std::vector<double> page, bare;
    for (auto _ : state) {
        state.PauseTiming();
        shown.openWindow();
        reference.view.reset();
        processUntilIdle();
        state.ResumeTiming();
        const double opened = timed([&] { shown.window->pressPage(WorkspacePage::ideas); });
        if (shown.cards() < ideaCount) {
            state.SkipWithError("the page did not list every idea");
            break;
        }
        const double listed = timed([&] { reference.show(); });
        state.SetIterationTime(opened / 1e3);
        page.push_back(opened);
        bare.push_back(listed);
    }
    report(state, page, bare);
}
BENCHMARK(openingThePageFirst)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

// The page shown again after another page of the same window.
void openingThePageAgain(benchmark::State& state)
{
    ShownIdeas shown;
    shown.window->pressPage(WorkspacePage::ideas);
    processUntilIdle();
    ReferenceList reference(shown.titles);
    std::vector<double> page, bare;
    for (auto _ : state) {
        shown.window->pressPage(WorkspacePage::schedule);
        reference.view.reset();
        processUntilIdle();
        const double opened = timed([&] { shown.window->pressPage(WorkspacePage::ideas); });
        const double listed = timed([&] { reference.show(); });
        state.SetIterationTime(opened / 1e3);
        page.push_back(opened);
        bare.push_back(listed);
    }
    report(state, page, bare);
}
BENCHMARK(openingThePageAgain)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, "opening the post ideas page with 1,003 ideas within 5x a bare QListView of their titles");
}
