// The research page on a workspace whose project keeps 5,000 saved references, in the workspace
// window shown offscreen at 1280x720: showing the page (coming from the library, so it starts
// afresh and lists every reference) and typing one letter into "Search saved references". Each is
// timed from the action until the event loop is idle again (layout and paint included), beside a
// bare QListView over the same 5,000 titles, shown afresh, and a QLineEdit filtering that list
// through a QSortFilterProxyModel, in the same process. The counters give the medians and the ratio
// of the medians; the target is 5x. And on a project of 500 saved references: the page's first open
// in a window made afresh on the workspace opened afresh (as the program opens it), and its second
// open after the library, beside a bare QListView of 500 two-line rows (title and excerpt) shown
// afresh at the window's size; targets 3x and 1.5x.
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

void fillReferences(Workspace& workspace, int count)
{
    const QString projectID = workspace.projectID();
    workspace.withChanges([&] {
        WorkspaceDatabase& database = *workspace.database();
        for (int i = 0; i < count; ++i) {
            WorkspaceRecord reference = WorkspaceRecord::newRecord(QStringLiteral("source"), projectID, QDateTime::currentDateTimeUtc());
            reference.setText(QStringLiteral("title"), referenceTitle(i));
            reference.setText(QStringLiteral("text"), paragraph(i).left(400));
            reference.setText(QStringLiteral("url"), QStringLiteral("https://example.com/reference/%1").arg(i));
            reference.setText(QStringLiteral("origin"), QStringLiteral("News \u00b7 Google News RSS"));
            database.writeRecord(reference);
        }
    });
}

void fill(Workspace& workspace) { fillReferences(workspace, referenceCount); }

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

constexpr int fewReferences = 500;

void firstAndSecondOpen(benchmark::State& state)
{
    FreshWorkspaceWindow shown([](Workspace& workspace) { fillReferences(workspace, fewReferences); });
    BareListReference reference;
    measureFirstAndSecondOpen(
        state, shown, WorkspacePage::library, WorkspacePage::research,
        [&shown] {
            auto* page = shown.window->findChild<research::ResearchPage*>();
            // The generated references, and the brief the page saves beside them.
            return page && page->references() && page->references()->model()->rowCount() >= fewReferences;
        },
        "the research page did not list the references",
        [&reference] {
            return reference.show(
                fewReferences, [](int i) -> QString { return referenceTitle(i) + QLatin1Char('\n') + paragraph(i).left(120); },
                QSize(1280, 720));
        },
        "showing a bare QListView of 500 two-line rows", 3.0, 1.5);
}

} // namespace

BENCHMARK(firstAndSecondOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(showPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(searchReferences)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, "the research page within 5x a bare QListView of the same 5,000 titles; with 500 references "
                                             "its first open within 3x, its second within 1.5x a bare list of 500 two-line rows");
}
