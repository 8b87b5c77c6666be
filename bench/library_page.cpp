// The library page on a generated workspace of 10,000 records (about 8,000 drafts listed), with
// the workspace window shown offscreen: showing the page, one search keystroke, and one change of
// the status filter; and, at 10,000, 50,000 and 100,000 records, the first search keystroke after the page
// opens in a new window. Each is timed from the action until the event loop is idle again (layout and
// paint included), beside a reference in the same process: a bare QListView over a QStringListModel
// of as many rows shown afresh, one keystroke's fixed-string filter through a QSortFilterProxyModel
// over it, and a new string list put into it. The counters give the medians and the ratio of the
// medians.
#include "BenchReport.h"
#include "BenchWorkspaces.h"
#include "support/MenuClicks.h"

#include "app/AppServices.h"
#include "app/ui/WorkspaceWindow.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioSearchField.h"
#include "library/ui/DraftsBrowserPages.h"
#include "library/ui/LibraryPostList.h"
#include "library/ui/PostBrowser.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quillmere;
using namespace quillmere::bench;

namespace {

constexpr int recordCount = 10000;

struct ShownLibrary {
    QTemporaryDir scratch;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<WorkspaceWindow> window;

    explicit ShownLibrary(int records = recordCount)
    {
        // The user's own preferences stay untouched.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.filePath(QStringLiteral("preferences")));
        workspace = std::make_unique<Workspace>(copyOfWorkspace(records, scratch.filePath(QStringLiteral("ws"))));
        if (workspace->startupError())
            qFatal("%s", qPrintable(*workspace->startupError()));
        services = std::make_unique<AppServices>();
        window = std::make_unique<WorkspaceWindow>(*workspace, *services);
        window->resize(1280, 820);
        window->show();
        processUntilIdle();
    }
    ~ShownLibrary()
    {
        window.reset();
        workspace.reset();
    }
    library::PostBrowser* browser() const
    {
        auto* page = window->findChild<library::LibraryPage*>();
        if (!page)
            qFatal("the library page is not registered");
        return page->browser();
    }
};

// A bare list of as many rows, the reference.
struct ReferenceList {
    QStringList rows;
    QStringListModel model;
    QSortFilterProxyModel proxy;
    std::unique_ptr<QListView> view;

    ReferenceList()
    {
        for (int i = 0; i < recordCount; ++i)
            rows << QStringLiteral("Draft %1 talks about small tools").arg(i);
        model.setStringList(rows);
        proxy.setSourceModel(&model);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    }
    void show()
    {
        view = std::make_unique<QListView>();
        view->setUniformItemSizes(true);
        view->setModel(&proxy);
        view->resize(330, 700);
        view->show();
    }
};

struct Timings {
    std::vector<double> page, reference;
    // Each under 50 ms at 10,000 records; the first search keystroke within 3x its reference.
    void report(benchmark::State& state, const std::string& what, std::optional<double> targetRatio = std::nullopt) const
    {
        Figure time = beside("time", median(page), what, median(reference));
        time.targetRatio = targetRatio;
        if (!targetRatio)
            time.targetValue = 50.0;
        bench::report(state, {time});
    }
};

double timed(const std::function<void()>& action)
{
    const qint64 start = monotonicNanoseconds();
    action();
    processUntilIdle();
    return double(monotonicNanoseconds() - start) / 1e6;
}

void showingThePage(benchmark::State& state)
{
    ShownLibrary shown;
    ReferenceList reference;
    Timings timings;
    for (auto _ : state) {
        shown.window->pressPage(WorkspacePage::schedule);
        processUntilIdle();
        const double page = timed([&] { shown.window->pressPage(WorkspacePage::library); });
        if (shown.browser()->list().size() < recordCount / 2) {
            state.SkipWithError("the library page did not list the drafts");
            break;
        }
        reference.view.reset();
        processUntilIdle();
        const double bare = timed([&] { reference.show(); });
        state.SetIterationTime(page / 1e3);
        timings.page.push_back(page);
        timings.reference.push_back(bare);
    }
    timings.report(state, "showing a bare QListView of the same rows");
}

// Times `page` and `reference` once each per iteration, `turn` alternating between false and true.
void alternate(benchmark::State& state, const std::string& what, const std::function<void(bool)>& page,
               const std::function<void(bool)>& reference)
{
    Timings timings;
    bool turn = false;
    for (auto _ : state) {
        const double pageMs = timed([&] { page(turn); });
        const double bare = timed([&] { reference(turn); });
        turn = !turn;
        state.SetIterationTime(pageMs / 1e3);
        timings.page.push_back(pageMs);
        timings.reference.push_back(bare);
    }
    timings.report(state, what);
}

void searchKeystroke(benchmark::State& state)
{
    ShownLibrary shown;
    shown.window->pressPage(WorkspacePage::library);
    processUntilIdle();
    QLineEdit* field = shown.browser()->postList()->searchField()->field();
    ReferenceList reference;
    reference.show();
    processUntilIdle();
    // One letter typed, then taken back: "9" narrows the list to about a tenth.
    alternate(
        state, "a QSortFilterProxyModel filter over the same rows",
        [&](bool typed) {
            if (typed)
                field->backspace();
            else
                field->insert(QStringLiteral("9"));
        },
        [&](bool typed) { reference.proxy.setFilterFixedString(typed ? QString() : QStringLiteral("9")); });
}

// The first keystroke in the search field after the library page opened in a window made afresh
// (nothing searched yet) and the writer took `range(1)` milliseconds to reach the field (none: the
// writer types at once), beside the first filter of a QSortFilterProxyModel made afresh over the
// same rows' titles. A window and a reference list are made for each iteration; only the keystroke
// and the filter are timed. The keystroke's time runs until the window is idle again; the list
// may then still be completed by search texts that land later, and the time until it holds every
// match is reported beside it. Once it holds them, the writer types on ("99", "999") and takes the
// last key back ("99"): each of those keystrokes, to the window idle again with every match
// listed, is set beside the proxy's filter for the same text, under the same target; the second
// and the third keystrokes are also reported on their own, each within 2x at every size.
void firstSearchKeystroke(benchmark::State& state)
{
    ShownLibrary shown(int(state.range(0)));
    const int reachMs = int(state.range(1));
    // Every match of the search, from the browser's rules without its index.
    shown.window->pressPage(WorkspacePage::library);
    processUntilIdle();
    library::PostBrowserState searched = shown.browser()->state();
    searched.search = QStringLiteral("9");
    const qsizetype matches = library::browserRecords(*shown.workspace, searched).size();
    const QStringList later{QStringLiteral("99"), QStringLiteral("999"), QStringLiteral("99")};
    std::vector<qsizetype> laterMatches;
    for (const QString& text : later) {
        searched.search = text;
        laterMatches.push_back(library::browserRecords(*shown.workspace, searched).size());
    }
    Timings timings;
    Timings laterTimings;
    // The second and the third keystrokes ("99" and "999") on their own.
    Timings keyTimings[2];
    std::vector<double> complete;
    for (auto _ : state) {
        state.PauseTiming();
        shown.window.reset();
        processUntilIdle();
        shown.window = std::make_unique<WorkspaceWindow>(*shown.workspace, *shown.services);
        shown.window->resize(1280, 820);
        shown.window->show();
        shown.window->pressPage(WorkspacePage::library);
        processUntilIdle();
        library::PostBrowser* browser = shown.browser();
        QLineEdit* field = browser->postList()->searchField()->field();
        QStringList titles;
        for (const WorkspaceRecord& record : browser->list())
            titles << record.title();
        QStringListModel rows(titles);
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&rows);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        QListView view;
        view.setUniformItemSizes(true);
        view.setModel(&proxy);
        view.resize(330, 700);
        view.show();
        processUntilIdle();
        // The writer reaches for the search field with the event loop running.
        if (reachMs > 0) {
            QEventLoop reach;
            QTimer::singleShot(reachMs, &reach, &QEventLoop::quit);
            reach.exec();
            processUntilIdle();
        }
        state.ResumeTiming();

        const qint64 start = monotonicNanoseconds();
        const double page = timed([&] { field->insert(QStringLiteral("9")); });
        // Not part of the keystroke: the list completed as the rest of the search texts land.
        while (browser->list().size() != matches && monotonicNanoseconds() - start < 20'000'000'000LL)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double whole = double(monotonicNanoseconds() - start) / 1e6;
        const double bare = timed([&] { proxy.setFilterFixedString(QStringLiteral("9")); });
        if (browser->list().size() != matches) {
            state.SkipWithError("the search did not list every match");
            break;
        }
        state.PauseTiming();
        for (qsizetype i = 0; i < later.size(); ++i) {
            const QString& text = later[i];
            const double key = timed([&] {
                if (text.size() > field->text().size())
                    field->insert(QStringLiteral("9"));
                else
                    field->backspace();
            });
            if (browser->list().size() != laterMatches[size_t(i)]) {
                state.SkipWithError("a later keystroke did not list every match");
                break;
            }
            const double filter = timed([&] { proxy.setFilterFixedString(text); });
            laterTimings.page.push_back(key);
            laterTimings.reference.push_back(filter);
            if (i < 2) {
                keyTimings[i].page.push_back(key);
                keyTimings[i].reference.push_back(filter);
            }
        }
        state.ResumeTiming();
        state.SetIterationTime(page / 1e3);
        timings.page.push_back(page);
        timings.reference.push_back(bare);
        complete.push_back(whole);
    }
    const std::string reference = "a QSortFilterProxyModel filter over the same rows";
    Figure time = beside("time", median(timings.page), reference, median(timings.reference));
    Figure laterKeys = beside("later keystrokes", median(laterTimings.page), reference, median(laterTimings.reference));
    // Within twice the proxy filter from 50,000 records on; a small workspace's few milliseconds
    // are held to three times.
    time.targetRatio = laterKeys.targetRatio = state.range(0) >= 50000 ? 2.0 : 3.0;
    time.details = {{"complete_ms", median(complete)}};
    laterKeys.details = {{"slowest_ms", laterTimings.page.empty() ? 0.0 : *std::max_element(laterTimings.page.begin(), laterTimings.page.end())}};
    // The keystrokes that follow the first are held to twice the proxy filter at every size.
    Figure secondKey = beside("second keystroke", median(keyTimings[0].page), reference, median(keyTimings[0].reference));
    Figure thirdKey = beside("third keystroke", median(keyTimings[1].page), reference, median(keyTimings[1].reference));
    secondKey.targetRatio = thirdKey.targetRatio = 2.0;
    bench::report(state, {time, laterKeys, secondKey, thirdKey});
}

// Opens the filter menu as the writer does, by clicking its button, and clicks the status `text`
// in it: the time from that click to the window idle again, in milliseconds. The menu's opening
// is not timed; its own handling of the click is.
double pickFilter(QWidget* button, const QString& text)
{
    qint64 start = 0;
    bool clicked = false;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!test::openPopupMenu())
            return;
        poll.stop();
        start = monotonicNanoseconds();
        clicked = test::clickOpenMenuItem(text);
        if (!clicked)
            qFatal("the filter menu shows no status %s", qPrintable(text));
    });
    poll.start();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    test::waitUntil([&] { return clicked; }, 3000);
    processUntilIdle();
    return double(monotonicNanoseconds() - start) / 1e6;
}

void filterChange(benchmark::State& state)
{
    ShownLibrary shown;
    shown.window->pressPage(WorkspacePage::library);
    processUntilIdle();
    QWidget* button = shown.browser()->postList()->filterMenu();
    ReferenceList reference;
    reference.show();
    processUntilIdle();
    QStringList half;
    for (int i = 0; i < recordCount; i += 2)
        half << reference.rows.at(i);
    Timings timings;
    bool back = false;
    for (auto _ : state) {
        const double page = pickFilter(button, back ? QStringLiteral("All statuses") : QStringLiteral("Draft"));
        const double bare = timed([&] { reference.model.setStringList(back ? reference.rows : half); });
        back = !back;
        state.SetIterationTime(page / 1e3);
        timings.page.push_back(page);
        timings.reference.push_back(bare);
    }
    timings.report(state, "a QStringListModel given the same rows");
}

} // namespace

BENCHMARK(showingThePage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(searchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(firstSearchKeystroke)->ArgNames({"records", "reach_ms"})->Args({10000, 0})->Args({50000, 0})->Args({100000, 0})->Args({10000, 500})->Args({50000, 500})->Args({100000, 500})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(filterChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, "each under 50 ms at 10,000 records; the first search keystroke within 2x its proxy filter at 50,000 records and more, 3x below");
}
