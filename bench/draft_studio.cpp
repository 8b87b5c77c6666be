// The draft studio while the writer types and when it opens. One keystroke in the last post of a
// 25-post X thread, and one at the end of a 25,000-character long post, with the page's weights and
// counters updated and the event loop idle again, beside a keystroke in a bare QPlainTextEdit
// holding the same text; and opening a draft in the studio on a generated workspace of 10,000
// records, beside showing a bare QWidget; and "Save draft" in the studio inside the workspace
// window at 10,000 and 50,000 records, from the click until the event loop is idle, beside a raw
// SQLite write of a changed payload of one row in the same file. Counters give the medians and the
// ratios of the medians.
#include "BenchReport.h"
#include "BenchWorkspaces.h"
#include "RawPayloadWrite.h"

#include "app/AppServices.h"
#include "app/ui/WorkspaceWindow.h"

#include "design/writing/WritingTextEdit.h"
#include "design/writing/ReplyWritingField.h"
#include "design/writing/WritingTextView.h"
#include "design/writing/StudioXPostEditor.h"
#include "editors/ui/DraftPostText.h"
#include "editors/ui/DraftStudioPage.h"
#include "model/XThreadText.h"
#include "views/DraftBodyField.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QSettings>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace quillmere;
using namespace quillmere::bench;

namespace {

QString thread(int posts)
{
    QStringList parts;
    for (int i = 0; i < posts; ++i)
        parts << paragraph(i).left(250);
    return parts.join(XThreadText::separator);
}

QString longPost(int length)
{
    QString text;
    for (int i = 0; text.size() < length; ++i)
        text += paragraph(i) + QStringLiteral("\n\n");
    return text.left(length);
}

struct Typing {
    QString content;
    QString format;
    bool longPost = false;
};

// The studio's editor for the last post, and the caret at its end.
QWidget* typingTarget(editors::DraftStudioPage& page)
{
    auto* post = page.findChild<editors::DraftPostText*>();
    QTextEdit* editor = nullptr;
    if (post->xEditor())
        editor = post->xEditor()->fields().last()->findChild<QTextEdit*>();
    else
        editor = post->bodyField()->view()->editor();
    if (!editor)
        qFatal("the studio shows no text editor");
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    return editor;
}

void typeInStudio(benchmark::State& state, const Typing& typing)
{
    QTemporaryDir folder;
    Workspace workspace(folder.path());
    WorkspaceRecord draft = WorkspaceRecord::newRecord(QStringLiteral("draft"), workspace.projectID(), workspace.now());
    draft.setText(QStringLiteral("platform"), QStringLiteral("x"));
    draft.setText(QStringLiteral("format"), typing.format);
    draft.setText(QStringLiteral("content"), typing.content);
    draft.setText(QStringLiteral("title"), QStringLiteral("Bench"));
    if (typing.longPost)
        draft.fields.insert(QStringLiteral("longPost"), true);
    editors::DraftStudioPage page(workspace, draft, {});
    page.resize(1100, 900);
    page.show();
    processUntilIdle();
    QWidget* target = typingTarget(page);

    QPlainTextEdit bare;
    bare.setPlainText(typing.content);
    bare.resize(1100, 900);
    bare.show();
    bare.moveCursor(QTextCursor::End);
    processUntilIdle();

    std::vector<double> studio;
    std::vector<double> reference;
    for (auto _ : state) {
        reference.push_back(double(keystroke(&bare)) / 1e6);
        const qint64 took = keystroke(target);
        studio.push_back(double(took) / 1e6);
        state.SetIterationTime(double(took) / 1e9);
    }
    if (!page.state().value(QStringLiteral("content")).endsWith(QStringLiteral("aaa")))
        state.SkipWithError("the keystrokes did not reach the draft");
    Figure time = beside("keystroke", median(studio), "a bare QPlainTextEdit keystroke, same text", median(reference));
    // A keystroke in a thread at most twice a bare editor's.
    if (!typing.longPost)
        time.targetRatio = 2.0;
    report(state, {time});
}

void keystrokeInThread(benchmark::State& state) { typeInStudio(state, {thread(25), QStringLiteral("thread")}); }
void keystrokeInLongPost(benchmark::State& state) { typeInStudio(state, {longPost(25000), QStringLiteral("post"), true}); }

void openDraftInStudio(benchmark::State& state)
{
    QTemporaryDir folder;
    Workspace workspace(copyOfWorkspace(int(state.range(0)), folder.filePath(QStringLiteral("ws"))));
    if (workspace.startupError())
        qFatal("%s", qPrintable(*workspace.startupError()));
    std::optional<WorkspaceRecord> draft;
    for (const WorkspaceRecord& record : workspace.records()) {
        if (record.kind == QLatin1String("draft")) {
            draft = record;
            break;
        }
    }
    if (!draft)
        qFatal("the generated workspace holds no draft");
    std::vector<double> studio;
    std::vector<double> reference;
    for (auto _ : state) {
        qint64 start = monotonicNanoseconds();
        {
            QWidget bare;
            bare.resize(1100, 900);
            bare.show();
            processUntilIdle();
            reference.push_back(double(monotonicNanoseconds() - start) / 1e6);
        }
        processUntilIdle();
        start = monotonicNanoseconds();
        auto page = std::make_unique<editors::DraftStudioPage>(workspace, *draft, editors::DraftStudioHooks{});
        page->resize(1100, 900);
        page->show();
        processUntilIdle();
        const qint64 took = monotonicNanoseconds() - start;
        studio.push_back(double(took) / 1e6);
        state.SetIterationTime(double(took) / 1e9);
        page.reset();
        processUntilIdle();
    }
    Figure time = beside("open", median(studio), "showing a bare QWidget", median(reference));
    time.targetValue = 50.0;
    report(state, {time});
}

// The first draft and the first idea of the workspace's list.
std::pair<WorkspaceRecord, WorkspaceRecord> draftAndIdea(const Workspace& workspace)
{
    std::optional<WorkspaceRecord> draft;
    std::optional<WorkspaceRecord> idea;
    for (const WorkspaceRecord& record : workspace.records()) {
        if (!draft && record.kind == QLatin1String("draft"))
            draft = record;
        if (!idea && record.kind == QLatin1String("idea"))
            idea = record;
    }
    if (!draft || !idea)
        qFatal("the generated workspace holds no draft or no idea");
    return {*draft, *idea};
}

void saveInStudio(benchmark::State& state)
{
    QTemporaryDir scratch;
    // The user's own preferences stay untouched.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.filePath(QStringLiteral("preferences")));
    Workspace workspace(copyOfWorkspace(int(state.range(0)), scratch.filePath(QStringLiteral("ws"))));
    if (workspace.startupError())
        qFatal("%s", qPrintable(*workspace.startupError()));
    const auto [draft, other] = draftAndIdea(workspace);

    // As the writer has it: the window at its size, the draft open in the studio.
    static AppServices services;
    auto window = std::make_unique<WorkspaceWindow>(workspace, services);
    window->resize(1280, 720);
    window->show();
    processUntilIdle();
    window->open(draft);
    processUntilIdle();
    auto* page = window->findChild<editors::DraftStudioPage*>();
    auto* save = page ? page->findChild<QPushButton*>(QStringLiteral("draft.save")) : nullptr;
    if (!save || !save->isVisible())
        qFatal("the studio does not show the draft");

    // The reference writes an idea's payload, changed, on the store's own connection, so that the
    // store sees no write from elsewhere; the studio follows no ideas.
    ChangedPayloadWrite raw(workspace.database()->handle(), other.id());

    std::vector<double> studio;
    std::vector<double> reference;
    for (auto _ : state) {
        reference.push_back(double(raw.run()) / 1e6);
        const int edit = raw.edits();

        // An edit waits to be saved, as after the writer typed.
        page->state().setValue(QStringLiteral("title"), QStringLiteral("Bench %1").arg(edit));
        processUntilIdle();
        const qint64 start = monotonicNanoseconds();
        save->click();
        processUntilIdle();
        const qint64 took = monotonicNanoseconds() - start;
        studio.push_back(double(took) / 1e6);
        state.SetIterationTime(double(took) / 1e9);
    }
    if (page->state().isDirty() || workspace.error())
        state.SkipWithError("the studio did not save the draft");
    Figure time = beside("save", median(studio), "a changed row written raw", median(reference));
    time.targetValue = state.range(0) >= 50000 ? 15.0 : 5.0;
    report(state, {time});
    window.reset();
    processUntilIdle();
}

} // namespace

BENCHMARK(keystrokeInThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(keystrokeInLongPost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(openDraftInStudio)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(saveInStudio)->Arg(10000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, "a keystroke at most 2x a bare QPlainTextEdit's; opening a draft under 50 ms at 10,000 records; Save in the studio under 5 ms at 10,000 records and 15 ms at 50,000");
}
