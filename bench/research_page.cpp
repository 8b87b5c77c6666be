// The research page on a workspace whose project keeps 5,000 saved references, in the workspace
// window shown offscreen at 1280x720: showing the page (coming from the library, so it starts
// afresh and lists every reference) and typing one letter into "Search saved references". Each is
// timed from the action until the event loop is idle again (layout and paint included), beside a
// bare QListView over the same 5,000 titles, shown afresh, and a QLineEdit filtering that list
// through a QSortFilterProxyModel, in the same process. The counters give the medians and the ratio
// of the medians; the target is 5x.
#include "BenchReport.h"
#include "BenchWindow.h"
#include "BenchWorkspaces.h"

#include "design/controls/StudioSearchField.h"
#include "research/ui/ReferenceGrid.h"
#include "research/ui/ResearchPage.h"
#include "research/ui/SavedReferencesSection.h"
#include "workspace/WorkspaceDatabase.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStringListModel>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace quillmere;
using namespace quillmere::bench;

namespace {

constexpr int referenceCount = 5000;

QString referenceTitle(int i)
{
    return QStringLiteral("Reference %1 on small tools and owning your folder").arg(i);
}

void fill(Workspace& workspace)
{
    const QString projectID = workspace.projectID();
    workspace.withChanges([&] {
        WorkspaceDatabase& database = *workspace.database();
        for (int i = 0; i < referenceCount; ++i) {
            WorkspaceRecord reference = WorkspaceRecord::newRecord(QStringLiteral("source"), projectID, QDateTime::currentDateTimeUtc());
            reference.setText(QStringLiteral("title"), referenceTitle(i));
            reference.setText(QStringLiteral("text"), paragraph(i).left(400));
            reference.setText(QStringLiteral("url"), QStringLiteral("https://example.com/reference/%1").arg(i));
            reference.setText(QStringLiteral("origin"), QStringLiteral("News \u00b7 Google News RSS"));
            database.writeRecord(reference);
        }
    });
}

struct ShownResearch : ShownWorkspaceWindow {
    ShownResearch()
        : ShownWorkspaceWindow(fill)
    {
    }
    research::SavedReferencesSection* references() const
    {
        auto* page = window->findChild<research::ResearchPage*>();
        return page ? page->references() : nullptr;
    }
};

// Types `text` into a field as one key press and waits until the event loop is idle; nanoseconds.
qint64 keystrokeText(QObject* target, const QString& text)
{
    const qint64 start = monotonicNanoseconds();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_9, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_9, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
    processUntilIdle();
    return monotonicNanoseconds() - start;
}

// The medians of the page and of its reference, against the target of 5x.
void reportBeside(benchmark::State& state, const std::vector<double>& page, const char* reference, const std::vector<double>& bare)
{
    Figure time = beside("time", median(page), reference, median(bare));
    time.targetRatio = 5.0;
    report(state, {time});
}

QStringList titles()
{
    QStringList all;
    for (int i = 0; i < referenceCount; ++i)
        all << referenceTitle(i);
    return all;
}

void showPage(benchmark::State& state)
{
    ShownResearch shown;
    QStringListModel rows(titles());
    std::unique_ptr<QListView> reference;
    std::vector<double> page, bare;
    for (auto _ : state) {
        shown.window->pressPage(WorkspacePage::library);
        processUntilIdle();
        const double pageTime = timedMilliseconds([&] { shown.window->pressPage(WorkspacePage::research); });
        if (!shown.references() || shown.references()->model()->rowCount() < referenceCount) {
            state.SkipWithError("the research page did not list the references");
            break;
        }
        reference.reset();
        processUntilIdle();
        const double bareTime = timedMilliseconds([&] {
            reference = std::make_unique<QListView>();
            reference->setModel(&rows);
            reference->resize(1280, 720);
            reference->show();
        });
        page.push_back(pageTime);
        bare.push_back(bareTime);
        state.SetIterationTime(pageTime / 1e3);
    }
    reportBeside(state, page, "showing a bare QListView of the same 5,000 titles", bare);
}

void searchReferences(benchmark::State& state)
{
    ShownResearch shown;
    shown.window->pressPage(WorkspacePage::research);
    processUntilIdle();
    research::SavedReferencesSection* references = shown.references();
    if (!references) {
        state.SkipWithError("no research page");
        return;
    }
    QStringListModel rows(titles());
    QSortFilterProxyModel filtered;
    filtered.setSourceModel(&rows);
    filtered.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QWidget bareWindow;
    auto* field = new QLineEdit(&bareWindow);
    auto* list = new QListView(&bareWindow);
    list->setModel(&filtered);
    list->setGeometry(0, 30, 1280, 690);
    QObject::connect(field, &QLineEdit::textChanged, &filtered, &QSortFilterProxyModel::setFilterFixedString);
    bareWindow.resize(1280, 720);
    bareWindow.show();
    processUntilIdle();

    std::vector<double> page, bare;
    QLineEdit* search = references->searchField()->field();
    for (auto _ : state) {
        search->clear();
        field->clear();
        processUntilIdle();
        // "9" leaves every reference whose number holds a nine: about a third of them.
        const double pageTime = double(keystrokeText(search, QStringLiteral("9"))) / 1e6;
        const double bareTime = double(keystrokeText(field, QStringLiteral("9"))) / 1e6;
        if (references->model()->rowCount() != filtered.rowCount()) {
            state.SkipWithError("the page and the bare list filtered differently");
            break;
        }
        page.push_back(pageTime);
        bare.push_back(bareTime);
        state.SetIterationTime(pageTime / 1e3);
    }
    reportBeside(state, page, "a QLineEdit filtering a QListView of the same titles", bare);
}

} // namespace

BENCHMARK(showPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(searchReferences)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, "the research page within 5x a bare QListView of the same 5,000 titles");
}
