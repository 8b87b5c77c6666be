// The long-form editor while the writer types and when it opens. One keystroke at the end of a
// 200,000-character newsletter in the document page, with the working copy, the unsaved-edits
// rules, the autosave wait's restart and the status counters updated and the event loop idle
// again, beside a keystroke in a bare QPlainTextEdit holding the same text, in the same run; and
// opening that document in the page, beside loading the text into a bare QPlainTextEdit.
#include "BenchReport.h"
#include "BenchWorkspaces.h"

#include "editors/LongFormEditor.h"
#include "editors/ui/LongFormEditorPage.h"
#include "workspace/Workspace.h"

#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace quillmere;
using namespace quillmere::bench;

namespace {

constexpr int documentLength = 200'000;

// Markdown paragraphs up to the length, a few characters short so the typed letters still fit.
QString document()
{
    QString text;
    for (int i = 0; text.size() < documentLength; ++i)
        text += paragraph(i) + QStringLiteral("\n\n");
    return text.left(documentLength - 100);
}

WorkspaceRecord storedNewsletter(Workspace& workspace, const QString& body)
{
    WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("newsletter"), workspace.projectID(), workspace.now());
    record.setText(QStringLiteral("title"), QStringLiteral("Bench issue"));
    record.setText(QStringLiteral("body"), body);
    return workspace.save(record);
}

void keystrokeInLongDocument(benchmark::State& state)
{
    QTemporaryDir folder;
    Workspace workspace(folder.path());
    const QString text = document();
    editors::LongFormEditorPage page(workspace, storedNewsletter(workspace, text), {});
    page.resize(1280, 720);
    page.show();
    processUntilIdle();
    auto* body = page.findChild<QPlainTextEdit*>(QStringLiteral("longform.body"));
    body->setFocus();
    body->moveCursor(QTextCursor::End);

    QPlainTextEdit bare;
    bare.setPlainText(text);
    bare.resize(1280, 720);
    bare.show();
    bare.moveCursor(QTextCursor::End);
    processUntilIdle();

    std::vector<double> editor;
    std::vector<double> reference;
    for (auto _ : state) {
        reference.push_back(double(keystroke(&bare)) / 1e6);
        const qint64 took = keystroke(body);
        editor.push_back(double(took) / 1e6);
        state.SetIterationTime(double(took) / 1e9);
    }
    if (!page.editor().record()[QStringLiteral("body")].endsWith(QStringLiteral("aaa")) || !page.editor().autosavePending())
        state.SkipWithError("the keystrokes did not reach the working copy or the autosave wait");
    Figure figure = beside("keystroke", median(editor), "bare QPlainTextEdit keystroke, same text", median(reference));
    figure.targetRatio = 3.0;
    figure.details = {{"autosave_restarts", double(page.editor().autosaveRestarts())}};
    report(state, figure);
}

void openLongDocument(benchmark::State& state)
{
    QTemporaryDir folder;
    Workspace workspace(folder.path());
    const WorkspaceRecord newsletter = storedNewsletter(workspace, document());
    const QString text = newsletter[QStringLiteral("body")];
    std::vector<double> editor;
    std::vector<double> reference;
    for (auto _ : state) {
        qint64 start = monotonicNanoseconds();
        {
            QPlainTextEdit bare;
            bare.setPlainText(text);
            bare.resize(1280, 720);
            bare.show();
            processUntilIdle();
            reference.push_back(double(monotonicNanoseconds() - start) / 1e6);
        }
        processUntilIdle();
        start = monotonicNanoseconds();
        auto page = std::make_unique<editors::LongFormEditorPage>(workspace, newsletter, editors::LongFormHooks{});
        page->resize(1280, 720);
        page->show();
        processUntilIdle();
        const qint64 took = monotonicNanoseconds() - start;
        editor.push_back(double(took) / 1e6);
        state.SetIterationTime(double(took) / 1e9);
        page.reset();
        processUntilIdle();
    }
    Figure figure;
    figure.name = "open";
    figure.value = median(editor);
    figure.reference = "loading the text into a bare QPlainTextEdit";
    figure.referenceValue = median(reference);
    figure.targetRatio = 5.0;
    report(state, figure);
}

} // namespace

BENCHMARK(keystrokeInLongDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(openLongDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv,
                                      "a keystroke in a 200,000-character document at most 3x a bare QPlainTextEdit's; "
                                      "opening it at most 5x loading the text into a bare QPlainTextEdit");
}
