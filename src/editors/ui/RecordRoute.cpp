#include "editors/ui/RecordRoute.h"
#include "library/LibraryRoutes.h"

#include "editors/RecordEditorState.h"
#include "editors/ui/LongFormEditorPage.h"
#include "editors/ui/PostInlineEditor.h"
#include "editors/ui/RecordEditor.h"
#include "editors/ui/WorkspaceOutline.h"
#include "ideas/IdeaRoutes.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "platform/preferences/RecoveryCopies.h"
#include "providers/AgentStatus.h"
#include "providers/AgentWritingBackEnd.h"
#include "providers/OnDeviceModel.h"
#include "providers/StudioChatAgent.h"
#include "providers/WorkspaceAgentConnection.h"
#include "records/PlanEditorState.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/RecoveryRecord.h"
#include "workspace/Workspace.h"
#include "writing/Proofreading.h"

#include <QHash>
#include <QPointer>

namespace quillmere::editors {

void recordSaved(Navigator& navigator, const WorkspaceRecord& record)
{
    if (record.kind == RecordKind::project) {
        navigator.closeRoute();
        navigator.workspace().selectProject(record.id());
        navigator.showRoute(PageRoute{WorkspacePage::workspace});
    } else if (record.kind == RecordKind::idea) {
        navigator.showRoute(ideas::SavedIdeaRoute{record});
    } else {
        navigator.closeRoute();
    }
}

QString unsavedSubject(const QString& kind)
{
    static const QHash<QString, QString> subjects{
        {RecordKind::project, QStringLiteral("This project")},       {RecordKind::source, QStringLiteral("This reference")},
        {RecordKind::idea, QStringLiteral("This idea")},             {RecordKind::newsletter, QStringLiteral("This newsletter")},
        {RecordKind::script, QStringLiteral("This script")},         {RecordKind::article, QStringLiteral("This article")}};
    return subjects.value(kind, QStringLiteral("This record"));
}

RecordEditorHooks recordEditorHooks(Navigator& navigator)
{
    PlatformServices& services = navigator.services();
    return RecordEditorHooks{
        .closeRecord = [&navigator] { navigator.navigate([&navigator] { navigator.closeRoute(); }); },
        .saved = [&navigator](const WorkspaceRecord& stored) { recordSaved(navigator, stored); },
        .dirtyChanged = [&navigator](bool dirty) { navigator.markDirty(dirty); },
        // Shaping always asks Claude, with the model the settings keep for it.
        .shapingModel =
            [&navigator] {
                return studio_chat_agent::writingModel(navigator.workspace(), StudioChatAgent::claude, std::nullopt, {},
                                                       QString());
            },
        .claudeInstalled = [] { return studio_chat_agent::executable(StudioChatAgent::claude).has_value(); },
        .preferences = &services.preferences(),
        .recoveryCopies = &services.recoveryCopies(),
        // The same local model the assistant panel asks, with the model the preferences name.
        .onDeviceModel = std::make_shared<providers::OllamaModel>(services.http(), services.preferences()),
        .documentPage = [&navigator](const WorkspaceRecord& document) -> QWidget* {
            return LongFormEditorPage::create(document, navigator);
        },
    };
}

QWidget* documentEditor(Navigator& navigator, library::DocumentEditorHost host)
{
    RecordEditorHooks hooks = recordEditorHooks(navigator);
    hooks.documentPage = [&navigator, close = host.close, dirty = host.dirtyChanged, keep = host.saveBeforeLeaving,
                          idea = host.idea](const WorkspaceRecord& document) -> QWidget* {
        LongFormEditorPage* page = LongFormEditorPage::create(document, navigator);
        page->setHost(close, dirty);
        if (keep)
            keep([page = QPointer<LongFormEditorPage>(page)] { return !page || page->saveOrAskBeforeLeaving(); });
        const DocumentOpening opening = documentOpening(document, idea);
        page->setMode(opening.mode);
        if (!opening.brief.isEmpty())
            page->setBrief(opening.brief);
        if (opening.ideaOutline)
            page->setIdeaOutline(true);
        return page;
    };
    // The document page's host: leaving returns to where the document was opened from, and a
    // saved document stays open.
    hooks.closeRecord = std::move(host.close);
    hooks.dirtyChanged = std::move(host.dirtyChanged);
    hooks.saved = {};
    hooks.saveBeforeLeaving = std::move(host.saveBeforeLeaving);
    hooks.newsletterIdea = std::move(host.idea);
    return new RecordEditor(navigator.workspace(), host.document, std::move(hooks));
}

void registerRecordRoute(PageRegistry& registry)
{
    registry.setDefaultOpener([](const WorkspaceRecord& record, Navigator& navigator) { navigator.showRoute(RecordRoute{record}); });
    registry.addEditor<RecordRoute>([](const RecordRoute& route, Navigator& navigator) -> QWidget* {
        return new RecordEditor(navigator.workspace(), route.record, recordEditorHooks(navigator));
    });
    // A kept working copy opens its editor again over the stored record, or over the new record it
    // was when it was never stored; the editor then takes the copy back.
    registry.addRecovery(recordRecoveryEditor, [](const RecoveryCopy& copy, Navigator& navigator) {
        const WorkspaceRecord original =
            recordFromRecoveryJson(copy.content.value(QStringLiteral("original")).toObject()).value_or(WorkspaceRecord());
        const std::optional<WorkspaceRecord> stored = listedRecordOf(navigator.workspace(), original.kind, copy.recordID);
        navigator.showRoute(RecordRoute{stored.value_or(original)});
    });
    // A kept plan opens its host with the plan editor open on it: an outline's copy (named by the
    // workspace and the document) the document's page, which shows the outline; a post's copy the
    // post in the library with its private outline; an idea's copy the idea's record editor, over
    // the stored idea or the working copy it was never stored from.
    registry.addRecovery(QString::fromLatin1(PlanEditorState::recoveryEditor), [](const RecoveryCopy& copy, Navigator& navigator) {
        Workspace& workspace = navigator.workspace();
        const QString outlines = WorkspaceOutline::recoveryID(workspace, QString());
        const QString id = copy.recordID.startsWith(outlines) ? copy.recordID.mid(outlines.size()) : copy.recordID;
        if (const std::optional<WorkspaceRecord> record = listedRecordWithID(workspace, id)) {
            if (id == copy.recordID && record->kind == RecordKind::draft)
                navigator.showRoute(library::PostOutlineRoute{*record});
            else
                navigator.showRoute(RecordRoute{*record});
            return;
        }
        if (id != copy.recordID)
            return; // the document is gone; its copy waits, as the offer left it
        const std::optional<RecoveryCopy> idea =
            navigator.services().recoveryCopies().find(QString(recordRecoveryEditor), copy.recordID);
        std::optional<WorkspaceRecord> original;
        if (idea)
            original = recordFromRecoveryJson(idea->content.value(QStringLiteral("original")).toObject());
        if (!original) {
            original = WorkspaceRecord::newRecord(QString(RecordKind::idea), workspace.projectID(), workspace.now());
            original->fields.insert(QStringLiteral("id"), copy.recordID);
        }
        navigator.showRoute(RecordRoute{*original});
    });
}

QWidget* inlinePostEditor(Navigator& navigator, const WorkspaceRecord& record, QWidget* parent)
{
    auto* editor = new PostInlineEditor(navigator.workspace(), record, parent);
    editor->setObjectName(QStringLiteral("library.inlineEditor"));
    Workspace& workspace = navigator.workspace();
    PlatformServices& services = navigator.services();
    const agents::AgentStatus& agentStatus = navigator.status<agents::AgentStatus>();
    editor->setProofreading(
        writing::agentProofreading(workspace, services.preferences()),
        [&workspace, &services, &agentStatus] { return agents::agentConnected(workspace, agentStatus, services.preferences()); });
    Navigator* window = &navigator;
    // Leaving or finishing replaces the pane that holds the editor, so it happens once the
    // editor's own handler has returned.
    QObject::connect(editor, &PostInlineEditor::back, editor, [window] { window->navigate(); }, Qt::QueuedConnection);
    QObject::connect(
        editor, &PostInlineEditor::saved, editor,
        [window] {
            // Finished editing: nothing is left unsaved, and the reader shows the post again.
            window->markDirty(false);
            window->navigate();
        },
        Qt::QueuedConnection);
    QObject::connect(editor, &PostInlineEditor::dirtyChanged, editor, [window](bool dirty) { window->markDirty(dirty); });
    QObject::connect(editor, &PostInlineEditor::openArticle, editor,
                     [window](const WorkspaceRecord& article, const WorkspaceRecord& post) { window->showRoute(library::PostArticleRoute{article, post}); });
    // After the connections: words restored from a kept copy mark the window unsaved.
    editor->keepRecoveryCopies(&navigator.services().recoveryCopies());
    return editor;
}

} // namespace quillmere::editors
