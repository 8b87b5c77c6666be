// The save rules every edited record passes before it reaches the database: the steps every kind
// shares, with each kind's own rules (RecordRules) called in their places.

#include "workspace/Workspace.h"
#include "workspace/RecordLookup.h"
#include "workspace/RecordRules.h"

#include "base/Json.h"
#include "model/ContentPlanError.h"

namespace quillmere {

namespace {

QString key(const char* text) { return QString::fromLatin1(text); }

} // namespace

void Workspace::validate(const WorkspaceRecord& record) const
{
    const RecordRules& rules = recordRules(record.kind);
    if (record[rules.titleField].trimmed().isEmpty())
        throw WorkspaceError(QStringLiteral("Enter a title before saving."));

    if (rules.belongsToProject) {
        // With the lists read, the project is looked up by its id rather than among every record.
        bool found = false;
        if (m_recordsPending) {
            for (const WorkspaceRecord& project : projects())
                found = found || project.id() == record.projectID();
        } else {
            const std::optional<WorkspaceRecord> project = listedRecord(record.projectID());
            found = project && project->kind == RecordKind::project;
        }
        if (!found)
            throw WorkspaceError(QStringLiteral("Choose an existing project."));
    }

    if (rules.validate)
        rules.validate(record, [this](const QString& kind, const QString& id) -> std::optional<WorkspaceRecord> {
            std::optional<WorkspaceRecord> found = listedRecord(id);
            return found && found->kind == kind ? found : std::nullopt;
        });
}

WorkspaceRecord Workspace::saveCurrent(WorkspaceRecord record, WorkspaceDatabase& database, bool scheduling)
{
    const QString id = record.id();
    const RecordRules& rules = recordRules(record.kind);

    bool trashed = false;
    std::optional<WorkspaceRecord> stored = currentRecord(id, trashed);
    if (trashed)
        throw WorkspaceError(QStringLiteral("This item is in Trash. Restore it before editing."));
    const auto deleted = json::strings(m_settings.value(key("libraryDeletedIDs")));
    if (deleted && deleted->contains(id))
        throw WorkspaceError(QStringLiteral("This item was permanently deleted. Create a new draft or idea instead."));

    if (rules.normalize)
        rules.normalize(record);
    const QJsonValue plan = record.fields.value(RecordField::planMarkdown);
    if (plan.isString() && (plan.toString().size() > 100000 || plan.toString().contains(QChar(u'\0'))))
        throw ContentPlanError::invalid();

    validate(record);

    if (stored && stored->fields.contains(RecordField::bookmarked))
        record.fields.insert(RecordField::bookmarked, stored->fields.value(RecordField::bookmarked));
    else
        record.fields.remove(RecordField::bookmarked);

    if (stored) {
        const QJsonValue pending = stored->fields.value(RecordField::mobileGenerationPending);
        if (pending.isBool() && pending.toBool() && record.body() != stored->body()) {
            record.fields.remove(RecordField::mobileGenerationPending);
            record.fields.remove(RecordField::generationError);
        }
    }

    if (rules.reconcile)
        rules.reconcile(record, stored, scheduling);

    record.markUpdated(now(), stored ? std::optional<QString>((*stored)[RecordField::updatedAt]) : std::nullopt);
    notePendingWrite(id, stored);
    WorkspaceRecord written = database.put(record);
    // Without the lists, the commit tells what was written; but a new project must count as one
    // for the rest of the transaction, which only the lists can tell before the commit.
    if (!m_recordsPending || written.kind == RecordKind::project)
        reload();
    return written;
}

} // namespace quillmere
