/*
 * Applies plan saves and the companion's content operations to the workspace, each inside a
 * withChanges transaction. applyContentOperation picks the operation and hands over to create,
 * move, rename or savePlan, which check the current state first and save last. A refusal is either
 * a sentence returned before anything is written or an exception, which becomes a sentence at the
 * end. The change's fields shift meaning with the operation: text is a plan, a new title, the
 * target project's id or a new record's content, and itemID is the record itself or, for a new
 * draft or newsletter, its project.
 */
#include "records/PlanOperations.h"

#include "base/Error.h"
#include "base/Json.h"
#include "model/ContentPlan.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordRules.h"
#include "workspace/Workspace.h"

namespace quillmere::editors {

namespace {

const QString moveRefusal = QStringLiteral("The item or project changed. Refresh before moving it.");
const QString renameRefusal = QStringLiteral("This item changed. Refresh before renaming it.");

// Writing the phone may move between projects; a project, a reference or a stored receipt stays.
bool movable(const QString& kind) { return isPlanKind(kind); }
// A project can be renamed although it cannot be moved.
bool renamable(const QString& kind) { return isPlanKind(kind) || kind == RecordKind::project; }

std::optional<WorkspaceRecord> live(const Workspace& workspace, const QString& id)
{
    return listedRecordWithID(workspace, id);
}

// Whether the lists hold a record with the id, live or in Trash; before they are read, the stored
// record tells, so that the check never reads them.
bool listedAnywhere(const Workspace& workspace, const QString& id)
{
    if (!workspace.recordsRead()) {
        try {
            // An answer from the store is final, even when it is that no such record exists; only
            // a throw leads on to the lists.
            return workspace.storedRecord(id).has_value();
        } catch (const std::exception&) {
            // A read the store refuses is left to the lists, which report what they meet.
        }
    }
    for (const auto* pool : {&workspace.records(), &workspace.trashedRecords()}) {
        for (const WorkspaceRecord& record : *pool) {
            if (record.id() == id)
                return true;
        }
    }
    return false;
}

// Looks among the listed projects only, so create and move refuse an unknown id as well as the id
// of a draft.
bool isProject(const Workspace& workspace, const QString& id)
{
    for (const WorkspaceRecord& project : workspace.projects()) {
        if (project.id() == id)
            return true;
    }
    return false;
}

QLatin1StringView titleField(const QString& kind) { return recordRules(kind).titleField; }

// The new record takes the request's own id. A repeated request is recognised by it and returns
// nothing, the same answer as the first time, without making a second record.
std::optional<QString> create(Workspace& workspace, const CompanionLibraryChange& change, const QString& requestID)
{
    if (listedAnywhere(workspace, requestID))
        return std::nullopt;
    // An id noted as deleted counts as applied too, so a late repeat does not bring the record
    // back.
    const auto deleted = json::strings(workspace.settings().value(QStringLiteral("libraryDeletedIDs")));
    if (deleted && deleted->contains(requestID))
        return std::nullopt;

    QString kind = RecordKind::project;
    QString project;
    // A new project skips this block and keeps an empty project id. The other operations need
    // itemID to name a listed project.
    if (change.contentOperation != CompanionContentOperation::createProject) {
        if (!isProject(workspace, change.itemID))
            return QStringLiteral("Choose an existing project.");
        kind = change.contentOperation == CompanionContentOperation::createNewsletter ? QString(RecordKind::newsletter)
                                                                                      : QString(RecordKind::draft);
        project = change.itemID;
    }
    WorkspaceRecord record = WorkspaceRecord::newRecord(kind, project, workspace.now());
    record.setText(RecordField::id, requestID);
    // Without an initial plan the field is taken out altogether, whatever newRecord put there.
    if (change.initialPlan)
        record.setText(RecordField::planMarkdown, *change.initialPlan);
    else
        record.fields.remove(RecordField::planMarkdown);
    // A project keeps its title under the name field and a newsletter its text under the body
    // field; otherwise title and content are used.
    record.setText(kind == RecordKind::project ? RecordField::name : RecordField::title, change.title);
    record.setText(kind == RecordKind::newsletter ? RecordField::body : RecordField::content, change.text);
    workspace.save(record);
    return std::nullopt;
}

// Moves the record only while its updatedAt still equals the revision the change carries. One
// sentence answers every failed check: the item is gone, its kind cannot move, it has changed, or
// the target is not a project.
std::optional<QString> move(Workspace& workspace, const CompanionLibraryChange& change)
{
    std::optional<WorkspaceRecord> record = live(workspace, change.itemID);
    if (!record || !movable(record->kind) || !isProject(workspace, change.text)
        || (*record)[RecordField::updatedAt] != change.revision)
        return moveRefusal;
    record->setText(RecordField::projectId, change.text);
    workspace.save(*record);
    return std::nullopt;
}

// Follows the same revision rule as move. The field to write comes from the rules of the record's
// kind, because projects and drafts store their titles under different fields.
std::optional<QString> rename(Workspace& workspace, const CompanionLibraryChange& change)
{
    std::optional<WorkspaceRecord> record = live(workspace, change.itemID);
    if (!record || !renamable(record->kind) || (*record)[RecordField::updatedAt] != change.revision)
        return renameRefusal;
    record->setText(titleField(record->kind), change.text);
    workspace.save(*record);
    return std::nullopt;
}

} // namespace

// Also decides what move and rename accept, so a kind added here becomes movable and renamable as
// well.
bool isPlanKind(const QString& kind)
{
    return kind == RecordKind::draft || kind == RecordKind::idea || kind == RecordKind::newsletter
        || kind == RecordKind::script || kind == RecordKind::article;
}

// Validation and the database check throw before the transaction begins. The comparison and the
// save share one transaction, so no other write can come between them.
WorkspaceRecord savePlan(Workspace& workspace, const QString& itemID, const QString& markdown, const QString& base)
{
    ContentPlan::validate(markdown);
    workspace.requireDatabase();
    return workspace.withChanges([&] {
        std::optional<WorkspaceRecord> item = live(workspace, itemID);
        if (!item || !isPlanKind(item->kind))
            throw WorkspaceError(
                QStringLiteral("This content is unavailable. Restore it from Trash before editing its plan."));
        const QString stored = (*item)[RecordField::planMarkdown];
        // Compares plan texts rather than updatedAt, so a new title or project in the meantime
        // does not block the save. With "A" stored, saving "B" from base "A" succeeds; a second
        // save still based on "A" then meets "B" and is a conflict.
        if (stored != base)
            throw ContentPlanError::conflict();
        // Only one earlier plan is kept: each save overwrites the one before it.
        item->setText(previousPlanMarkdown, stored);
        item->setText(RecordField::planMarkdown, markdown);
        return workspace.save(*item);
    });
}

std::optional<QString> applyContentOperation(Workspace& workspace, const CompanionLibraryChange& change,
                                             const QString& requestID)
{
    if (!change.contentOperation)
        return QStringLiteral("Unsupported content operation.");
    // Every check reads the lists as the transaction's reload left them, and a refusal of the
    // store rolls the transaction back and comes back as its sentence.
    try {
        // A sentence returned from here ends the transaction normally, so an operation has to
        // return its refusal before its first save.
        return workspace.withChanges([&]() -> std::optional<QString> {
            switch (*change.contentOperation) {
            case CompanionContentOperation::savePlan:
                // A base the change leaves out counts as empty, so such a save passes only while
                // the item has no plan text.
                savePlan(workspace, change.itemID, change.text, change.basePlan.value_or(QString()));
                return std::nullopt;
            case CompanionContentOperation::createDraft:
            case CompanionContentOperation::createNewsletter:
            case CompanionContentOperation::createProject:
                return create(workspace, change, requestID);
            case CompanionContentOperation::moveProject:
                return move(workspace, change);
            case CompanionContentOperation::setTitle:
                return rename(workspace, change);
            }
            return QStringLiteral("Unsupported content operation.");
        });
    } catch (const std::exception& error) {
        return errorDescription(error);
    }
}

} // namespace quillmere::editors
