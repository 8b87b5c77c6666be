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
// and shown afresh in the same process; the time of showing it, until the event loop is idle.
struct BareListReference {
    QStringListModel rows;
    std::unique_ptr<QListView> view;

    double show(int count, const std::function<QString(int)>& title)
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
            view->resize(600, 400);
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

} // namespace quillmere::bench
