// The tools for images and the idea queue: make_image (a generated picture for an open idea or an
// editable draft), attach_image (a local picture file), refresh_ideas (fill the project's queue of
// open ideas) and pick_idea (develop one idea into drafts). All but attach_image wait for the writing
// back end and run outside any transaction; attach_image reads and decodes the picture first and
// then stores it in an agent transaction of its own.
#include "agents/AgentToolRegistry.h"

#include "agents/AgentLocalFile.h"

#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "writing/DevelopIdea.h"
#include "ideas/IdeaRefresh.h"
#include "platform/http/HttpClient.h"
#include "writing/StudioImages.h"

#include <QDateTime>
#include <QJsonArray>

namespace quillmere::agents {
namespace {

// The idea or draft an image tool works on: exactly one of idea_id and draft_id, a live record of
// that kind, and when the agent says which version it read, that version.
WorkspaceRecord imageTarget(const AgentCall& call)
{
    const bool idea = !call.text(QStringLiteral("idea_id")).isEmpty();
    const bool draft = !call.text(QStringLiteral("draft_id")).isEmpty();
    if (idea == draft)
        refuse("Pass exactly one idea ID or draft ID.");
    const QString kind = idea ? QString(RecordKind::idea) : QString(RecordKind::draft);
    const WorkspaceRecord record = call.content(idea ? QStringLiteral("idea_id") : QStringLiteral("draft_id"), {kind},
                                                QStringLiteral("No accessible %1 has that ID.").arg(kind));
    const QJsonValue expected = call.arguments.value(QStringLiteral("expected_updated_at"));
    if (expected.isString() && !expected.toString().isEmpty() && expected.toString() != record[RecordField::updatedAt])
        refuse("This item changed. Read its current revision before attaching an image.");
    return record;
}

QCoro::Task<QJsonObject> makeImage(AgentCall& call)
{
    WorkspaceRecord target = imageTarget(call);
    const QString prompt = call.text(QStringLiteral("prompt"));
    const ContentStudio studio = agentStudio(call);
    WorkspaceRecord stored;
    if (target.kind == RecordKind::idea)
        stored = co_await writing::makeIdeaImage(studio, std::move(target), prompt);
    else
        stored = co_await writing::makeImage(studio, std::move(target), prompt);
    co_return call.view(stored);
}

QJsonObject attachImage(AgentCall& call)
{
    WorkspaceRecord target = imageTarget(call);
    const QJsonValue path = call.arguments.value(QStringLiteral("file_path"));
    if (!path.isString() || !path.toString().startsWith(QLatin1Char('/')) || path.toString().contains(QChar(0)))
        refuse("Use an absolute local image path.");
    // The media service opens the file once, without following a link, and checks it is a regular
    // file of a bounded size before it reads a byte; the name is resolved first, so a link to a
    // picture is the picture and a link to a FIFO or a device is refused as that.
    const QString file = resolvedAgentPath(path.toString());
    const ContentStudio studio = agentStudio(call);
    if (target.kind == RecordKind::idea)
        return call.view(writing::attachIdeaImage(studio, file, std::move(target)));
    return call.view(writing::attachDraftImage(studio, file, std::move(target)));
}

QCoro::Task<QJsonObject> refreshIdeas(AgentCall& call)
{
    const QString project = call.project();
    // Stale research is renewed first unless `research` is false; a value that is not a flag keeps that.
    const bool research = call.flag(QStringLiteral("research"), true);
    const ContentStudio studio = agentStudio(call);
    ideas::RefreshResult result;
    if (research) {
        // Research reads the keyring, as every research tool does.
        std::unique_ptr<HttpClient> ownClient;
        HttpClient& client = callClient(call, ownClient);
        result = co_await ideas::refreshWithResearch(
            studio, project, true, false, ideas::researchServices(studio, call.keyring(), client, call.setup.wallClock));
    } else {
        result = co_await ideas::refresh(studio, project, {}, false, call.workspace.now());
    }
    QJsonArray open;
    for (const WorkspaceRecord& idea : result.open)
        open.append(call.view(idea));
    co_return QJsonObject{{QStringLiteral("written"), result.written},
                          {QStringLiteral("full"), result.full},
                          {QStringLiteral("warnings"), QJsonArray::fromStringList(result.warnings)},
                          {QStringLiteral("open"), open}};
}

// The platforms when the argument is an array of texts only; an empty list otherwise.
QStringList platformsArgument(const AgentCall& call)
{
    QStringList platforms;
    for (const QJsonValue& value : call.arguments.value(QStringLiteral("platforms")).toArray()) {
        if (!value.isString())
            return {};
        platforms << value.toString();
    }
    return platforms;
}

QCoro::Task<QJsonObject> pickIdea(AgentCall& call)
{
    WorkspaceRecord idea = call.record(RecordKind::idea, QStringLiteral("idea_id"));
    const QStringList platforms = platformsArgument(call);
    const ContentStudio studio = agentStudio(call);
    const writing::DevelopedIdea developed =
        co_await writing::developIdea(studio, std::move(idea), platforms, false, std::nullopt, writing::DraftFinishing::standard());
    QJsonArray versions;
    for (const WorkspaceRecord& draft : developed.records)
        versions.append(call.view(draft));
    co_return QJsonObject{{QStringLiteral("idea"), call.view(developed.idea)}, {QStringLiteral("versions"), versions}};
}

} // namespace

QList<AgentToolEntry> imageTools()
{
    return {
        {.name = QStringLiteral("make_image"),
         .summary = QStringLiteral("Generate and save an image on an open post idea or an editable draft. Pass exactly one of idea_id or draft_id. Requires an OpenAI or Gemini image API key."),
         .fields = {{QStringLiteral("idea_id"), QStringLiteral("string")}, {QStringLiteral("draft_id"), QStringLiteral("string")}, {QStringLiteral("prompt"), QStringLiteral("string")}, {QStringLiteral("expected_updated_at"), QStringLiteral("string")}},
         .hints = {.readOnly = false, .openWorld = true},
         .handler = AgentToolRunAsync(makeImage)},
        {.name = QStringLiteral("attach_image"),
         .summary = QStringLiteral("Copy a local PNG, JPEG, or WebP into the workspace and attach it to an open post idea or an editable draft. Pass exactly one of idea_id or draft_id. Use the absolute local path. Saves without publishing."),
         .fields = {{QStringLiteral("idea_id"), QStringLiteral("string")}, {QStringLiteral("draft_id"), QStringLiteral("string")}, {QStringLiteral("file_path"), QStringLiteral("string")}, {QStringLiteral("expected_updated_at"), QStringLiteral("string")}},
         .required = {QStringLiteral("file_path")},
         .hints = {.readOnly = false},
         .handler = AgentToolRun(attachImage),
         .opensItsOwnTransaction = true},
        {.name = QStringLiteral("refresh_ideas"),
         .summary = QStringLiteral("Fill the open ideas queue using project evidence and the selected writing connection."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("research"), QStringLiteral("boolean")}},
         .hints = {.readOnly = false, .openWorld = true},
         .handler = AgentToolRunAsync(refreshIdeas)},
        {.name = QStringLiteral("pick_idea"),
         .summary = QStringLiteral("Turn one open idea into local drafts. For X, the opening contains no URLs. Quillmere writes follow-up replies with a call to action and the links from the idea. The legacy x_format field is ignored."),
         .fields = {{QStringLiteral("idea_id"), QStringLiteral("string")}, {QStringLiteral("platforms"), QStringLiteral("strings")}, {QStringLiteral("x_format"), QStringLiteral("string")}},
         .required = {QStringLiteral("idea_id"), QStringLiteral("platforms")},
         .hints = {.readOnly = false, .openWorld = true},
         .handler = AgentToolRunAsync(pickIdea)},
    };
}

} // namespace quillmere::agents
