#pragma once
// A generated workspace opened in the workspace window with the program's services, shown
// offscreen at 1280x720, for the benches that time a page as a writer meets it.

#include "BenchReport.h"
#include "BenchWorkspaces.h"

#include "app/AppServices.h"
#include "app/ui/WorkspaceWindow.h"

#include <QListView>
#include <QSettings>
#include <QStringListModel>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillmere::bench {

struct ShownWorkspaceWindow {
    QTemporaryDir scratch;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<WorkspaceWindow> window;

    // `fill` writes the generated records into a fresh workspace, which the window then opens.
    explicit ShownWorkspaceWindow(const std::function<void(Workspace&)>& fill)
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.filePath(QStringLiteral("preferences")));
        {
            Workspace generated(scratch.filePath(QStringLiteral("ws")));
            if (generated.startupError())
                qFatal("%s", qPrintable(*generated.startupError()));
            fill(generated);
        }
        workspace = std::make_unique<Workspace>(scratch.filePath(QStringLiteral("ws")));
        if (workspace->startupError())
            qFatal("%s", qPrintable(*workspace->startupError()));
        services = std::make_unique<AppServices>();
        window = std::make_unique<WorkspaceWindow>(*workspace, *services);
        window->resize(1280, 720);
        window->show();
        processUntilIdle();
    }
    ~ShownWorkspaceWindow()
    {
        window.reset();
        workspace.reset();
    }
};

// The reference of a list page: a bare QListView over a QStringListModel of `rows` titles, made
// and shown afresh in the same process at `size`; the time of showing it, until the event loop is
// idle.
struct BareListReference {
    QStringListModel rows;
    std::unique_ptr<QListView> view;

    double show(int count, const std::function<QString(int)>& title, QSize size = QSize(600, 400))
    {
        if (rows.rowCount() != count) {
            QStringList titles;
            for (int i = 0; i < count; ++i)
                titles << title(i);
            rows.setStringList(titles);
        }
        view.reset();
        processUntilIdle();
        return timedMilliseconds([&] {
            view = std::make_unique<QListView>();
            view->setModel(&rows);
            view->resize(size);
            view->show();
        });
    }
};

// Reports a list page's times beside those of showing a bare list view of as many rows: the
// medians and their ratio, within `targetRatio`.
inline void reportBesideBareList(benchmark::State& state, const std::vector<double>& page, const std::vector<double>& bare,
                                 double targetRatio = 3.0)
{
    Figure time = beside("time", median(page), "showing a bare QListView of as many rows", median(bare));
    time.targetRatio = targetRatio;
    report(state, {time});
}

// A list page as the writer meets it: pressed in the sidebar from the `from` page, timed until the
// event loop is idle again, beside a BareListReference of as many rows as `rows` then counts
// (titled by `title`); skipped with `missing` when fewer than `expected` show. Reported by
// reportBesideBareList.
inline void measureListPage(benchmark::State& state, ShownWorkspaceWindow& shown, WorkspacePage from, WorkspacePage page,
                            const std::function<int()>& rows, int expected, const char* missing,
                            const std::function<QString(int)>& title, double targetRatio)
{
    BareListReference reference;
    std::vector<double> pageTimes, bareTimes;
    for (auto _ : state) {
        shown.window->pressPage(from);
        processUntilIdle();
        const double pageTime = timedMilliseconds([&] { shown.window->pressPage(page); });
        const int shownRows = rows();
        if (shownRows < expected) {
            state.SkipWithError(missing);
            break;
        }
        const double bareTime = reference.show(shownRows, title);
        state.SetIterationTime(pageTime / 1e3);
        pageTimes.push_back(pageTime);
        bareTimes.push_back(bareTime);
    }
    reportBesideBareList(state, pageTimes, bareTimes, targetRatio);
}

// A generated workspace that each round opens afresh, as the program opens one (on demand, the
// records read only where something needs every one of them), in a window made afresh at 1280x720
// with the program's services: what a page's first open meets.
struct FreshWorkspaceWindow {
    QTemporaryDir scratch;
    QString folder;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<WorkspaceWindow> window;

    // `fill` writes the generated records once, into the folder every round opens.
    explicit FreshWorkspaceWindow(const std::function<void(Workspace&)>& fill)
        : folder(scratch.filePath(QStringLiteral("ws")))
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.filePath(QStringLiteral("preferences")));
        {
            Workspace generated(folder);
            if (generated.startupError())
                qFatal("%s", qPrintable(*generated.startupError()));
            fill(generated);
        }
        // Opened once more, so that no round times the one-off work of a first start.
        if (Workspace(folder).startupError())
            qFatal("could not reopen the generated workspace");
        services = std::make_unique<AppServices>();
    }
    ~FreshWorkspaceWindow() { close(); }

    // The workspace and the window made afresh, showing the `from` page.
    void open(WorkspacePage from)
    {
        close();
        workspace = std::make_unique<Workspace>(folder, nullptr, Workspace::Opening::onDemand);
        if (workspace->startupError())
            qFatal("%s", qPrintable(*workspace->startupError()));
        window = std::make_unique<WorkspaceWindow>(*workspace, *services);
        window->resize(1280, 720);
        window->show();
        window->pressPage(from);
        processUntilIdle();
    }
    void close()
    {
        window.reset();
        workspace.reset();
        processUntilIdle();
    }
};

// Runs `action`, then the event loop until it is idle with `listed` true (what a page reads on
// other threads is listed by then), for at most ten seconds; returns milliseconds.
inline double timedUntilListed(const std::function<void()>& action, const std::function<bool()>& listed)
{
    const qint64 start = monotonicNanoseconds();
    action();
    processUntilIdle();
    while (!listed() && monotonicNanoseconds() - start < 10'000'000'000LL) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        processUntilIdle();
    }
    return double(monotonicNanoseconds() - start) / 1e6;
}

// A page's first open (pressed in the sidebar of a window made afresh on the workspace opened
// afresh, from `from`) and its second (`from` pressed, then the page again), each timed from the
// press until the event loop is idle with what the page lists in it, each beside `reference`
// shown afresh; skipped with `missing` when `listed` says the page does not show what it should.
// Reported as the figures "first open" and "second open" within their target ratios.
inline void measureFirstAndSecondOpen(benchmark::State& state, FreshWorkspaceWindow& shown, WorkspacePage from,
                                      WorkspacePage page, const std::function<bool()>& listed, const char* missing,
                                      const std::function<double()>& reference, const std::string& referenceName,
                                      double firstTarget, double secondTarget)
{
    std::vector<double> first, second, bareFirst, bareSecond;
    for (auto _ : state) {
        state.PauseTiming();
        shown.open(from);
        state.ResumeTiming();
        const double firstTime = timedUntilListed([&] { shown.window->pressPage(page); }, listed);
        if (!listed()) {
            state.SkipWithError(missing);
            break;
        }
        bareFirst.push_back(reference());
        shown.window->pressPage(from);
        processUntilIdle();
        const double secondTime = timedUntilListed([&] { shown.window->pressPage(page); }, listed);
        if (!listed()) {
            state.SkipWithError(missing);
            break;
        }
        bareSecond.push_back(reference());
        first.push_back(firstTime);
        second.push_back(secondTime);
        state.SetIterationTime(firstTime / 1e3);
    }
    Figure firstOpen = beside("first open", median(first), referenceName, median(bareFirst));
    firstOpen.targetRatio = firstTarget;
    Figure secondOpen = beside("second open", median(second), referenceName, median(bareSecond));
    secondOpen.targetRatio = secondTarget;
    report(state, {firstOpen, secondOpen});
}

} // namespace quillmere::bench
