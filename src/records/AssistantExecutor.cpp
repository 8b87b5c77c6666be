/*
 * Runs a parsed command in two stages. Commands that need no existing item (find, review and the
 * create ones) are answered from the first switch; the others pick one item from the item list,
 * load its full record by id and act on a copy. Changes reach the workspace through one save at
 * the end of the path, so a throw before it leaves the store as it was. The item list serves both
 * searching and picking, and the project lookup serves both creating and moving.
 */
#include "records/AssistantExecutor.h"

#include "model/ContentPlan.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordRules.h"
#include "workspace/RecordSummary.h"
#include "workspace/Workspace.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace quillmere::editors {

namespace {

using Operation = LocalContentCommand::Operation;

// The title and text fields the assistant reads and writes, by kind.
QLatin1StringView titleField(const QString& kind) { return recordRules(kind).titleField; }

// Projects share the last case with drafts: their text is kept in the content field too.
QLatin1StringView textField(const QString& kind)
{
    if (kind == RecordKind::idea)
        return RecordField::text;
    if (kind == RecordKind::newsletter)
        return RecordField::body;
    return RecordField::content;
}

// The same four kinds whose summaries assistantContents collects. The two lists must stay in step,
// or the summary path and the record path would show different items.
bool seen(const QString& kind)
{
    return kind == RecordKind::project || kind == RecordKind::draft || kind == RecordKind::idea
        || kind == RecordKind::newsletter;
}

QString reference(const WorkspaceRecord& record) { return record.referenceID().value_or(record.id()); }

// The last two values are the revision and the body: the update time serves as the revision, and
// the body comes from the field that belongs to the kind.
AssistantContent contentOf(const WorkspaceRecord& record)
{
    return {record.id(), reference(record), record.kind, record.title(), record.projectID(),
            record[RecordField::updatedAt], record[textField(record.kind)]};
}

const QString middleDot = QStringLiteral(" · ");

AssistantActionResult created(const WorkspaceRecord& record)
{
    return {QStringLiteral("Created ") + reference(record) + middleDot + record.title()
                + QStringLiteral(". Saved on this computer; unpublished."),
            record.id(), std::nullopt};
}

AssistantActionResult updated(const WorkspaceRecord& record)
{
    return {QStringLiteral("Updated ") + reference(record) + middleDot + record.title()
                + QStringLiteral(". Saved on this computer; no publication was sent."),
            record.id(), std::nullopt};
}

AssistantActionResult find(const Workspace& workspace, const LocalContentCommand& command)
{
    const QString q = command.target.toLower();
    QStringList lines;
    for (const AssistantContent& item : assistantContents(workspace)) {
        // An empty query lists everything. Otherwise the kind must match whole, while a title or
        // reference may match in part; "my draft" and "drafts" also select the draft kind. An item
        // that passes several tests is still listed once.
        if (q.isEmpty() || ((q == QLatin1String("my draft") || q == QLatin1String("drafts")) && item.kind == RecordKind::draft)
            || item.kind == q || item.title.contains(q, Qt::CaseInsensitive)
            || item.reference.contains(q, Qt::CaseInsensitive))
            lines << item.reference + middleDot + item.kind + middleDot + item.title;
    }
    if (lines.isEmpty())
        return {QStringLiteral("No matches. Try an ID or title words."), std::nullopt, std::nullopt};
    return {lines.join(u'\n'), std::nullopt, std::nullopt};
}

AssistantActionResult create(Workspace& workspace, const LocalContentCommand& command, const QString& request)
{
    QString kind = RecordKind::project;
    QString project;
    // A new project belongs to no project, so its project id stays empty. For the other kinds the
    // lookup may throw, which happens before a record is made.
    if (command.operation != Operation::createProject) {
        kind = command.operation == Operation::createIdea  ? QString(RecordKind::idea)
            : command.operation == Operation::createDraft ? QString(RecordKind::draft)
                                                          : QString(RecordKind::newsletter);
        project = assistantProject(workspace, command.project);
    }
    WorkspaceRecord record = WorkspaceRecord::newRecord(kind, project, workspace.now());
    record.setText(titleField(kind), command.title);
    record.setText(textField(kind), command.value);
    if (kind != RecordKind::project && ContentPlan::requested(request))
        record.setText(RecordField::planMarkdown, ContentPlan::starter(command.title));
    return created(workspace.save(record));
}

} // namespace

QList<AssistantContent> assistantContents(const Workspace& workspace)
{
    // From the summaries: the texts are read by id for the one item a command works on.
    std::vector<RecordSummary> summaries;
    bool summarized = true;
    for (const QLatin1StringView kind : {RecordKind::project, RecordKind::draft, RecordKind::idea, RecordKind::newsletter}) {
        // Once one kind has no summaries to visit, the && skips the kinds after it, and whatever
        // was collected is dropped in favour of the full records.
        summarized = summarized && workspace.visitSummaries(kind, std::nullopt, [&](const RecordSummary& summary) {
            if (summary.listed && !summary.trashed)
                summaries.push_back(summary);
            return true;
        });
    }
    QList<AssistantContent> items;
    if (!summarized) {
        // An older workspace whose summaries are not built yet.
        for (const WorkspaceRecord& record : workspace.records()) {
            if (seen(record.kind))
                items.append(contentOf(record));
        }
        return items;
    }
    // The summaries arrive grouped by kind; sorting by descending row merges the groups into one
    // list.
    std::sort(summaries.begin(), summaries.end(), [](const RecordSummary& a, const RecordSummary& b) { return a.row > b.row; });
    items.reserve(qsizetype(summaries.size()));
    for (const RecordSummary& summary : summaries) {
        const QString reference = summary.reference.isEmpty() ? summary.id : summary.reference;
        items.append({summary.id, reference, summary.kind, summary.title, summary.projectID, QString(), QString()});
    }
    return items;
}

std::optional<AssistantContent> assistantContent(const Workspace& workspace, const QString& id)
{
    const std::optional<WorkspaceRecord> record = workspace.listedRecord(id);
    if (!record || !seen(record->kind))
        return std::nullopt;
    return contentOf(*record);
}

QString assistantProject(const Workspace& workspace, const QString& name)
{
    if (name.isEmpty())
        return workspace.projectID();
    const QString t = name.trimmed();
    QStringList found;
    for (const WorkspaceRecord& project : workspace.projects()) {
        const QString key = project[RecordField::referenceId];
        // The id must match exactly, while the reference is compared with the name in upper case,
        // so "p-12" finds "P-12". The empty check keeps a blank name from matching projects
        // without a reference. A project that matches in several ways is added once and so still
        // counts as one.
        if (project.id() == t || (!key.isEmpty() && key == t.toUpper())
            || project.title().compare(name, Qt::CaseInsensitive) == 0)
            found.append(project.id());
    }
    // Two projects with the same title give two ids, and the name is refused rather than one of
    // them picked.
    if (found.size() != 1)
        throw WorkspaceError(QStringLiteral("Use the exact project name or ID."));
    return found.constFirst();
}

AssistantActionResult executeAssistant(Workspace& workspace, const LocalContentCommand& command, const QString& request)
{
    // Comes before the workspace is read or written, so a command that the request does not bear
    // out stops here.
    command.validateIntent(request);
    switch (command.operation) {
    case Operation::find:
        return find(workspace, command);
    case Operation::review:
        return {QStringLiteral("Use the item’s Schedule, publishing, Trash or agent controls to review and confirm this "
                               "action. Nothing was changed."),
                std::nullopt, std::nullopt};
    case Operation::createIdea:
    case Operation::createDraft:
    case Operation::createNewsletter:
    case Operation::createProject:
        return create(workspace, command, request);
    case Operation::read:
    case Operation::title:
    case Operation::body:
    case Operation::project:
    case Operation::plan:
        break;
    }
    // Picking needs no texts, so it works on the item list; the full record of the chosen item is
    // read afterwards.
    const QString chosen = command.resolve(assistantContents(workspace), request).id;
    const std::optional<WorkspaceRecord> found = workspace.listedRecord(chosen);
    if (!found)
        throw WorkspaceError(QStringLiteral("Refresh and try again."));
    WorkspaceRecord record = *found;
    const AssistantContent item = contentOf(record);
    switch (command.operation) {
    case Operation::plan:
        return {QStringLiteral("Open ") + item.reference
                    + QStringLiteral(" to edit its Plan and review AI suggestions. No saved text changed."),
                item.id, std::nullopt};
    case Operation::read:
        return {item.reference + middleDot + item.title + QStringLiteral("\n\n") + item.body, item.id, std::nullopt};
    case Operation::title:
        record.setText(titleField(record.kind), command.value);
        break;
    case Operation::body:
        // A project has a text field as well, but replacing the text is limited to the three kinds
        // of writing.
        if (record.kind != RecordKind::draft && record.kind != RecordKind::idea && record.kind != RecordKind::newsletter)
            throw WorkspaceError(QStringLiteral("Choose a post, idea or newsletter."));
        record.setText(textField(record.kind), command.value);
        break;
    case Operation::project:
        if (record.kind == RecordKind::project)
            throw WorkspaceError(QStringLiteral("Choose writing to move between projects."));
        // An empty value moves the item into the selected project. A name that matches none or
        // several throws here, with the change still unsaved.
        record.setText(RecordField::projectId, assistantProject(workspace, command.value));
        break;
    default:
        break;
    }
    return updated(workspace.save(record));
}

} // namespace quillmere::editors
