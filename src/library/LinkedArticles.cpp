#include "library/LinkedArticles.h"

#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/RecordSummary.h"
#include "workspace/Workspace.h"

namespace quillmere::library {

namespace {

// The same from the store, each article found by its summary and read by its id; nothing when
// the store cannot answer without the lists.
std::optional<QList<WorkspaceRecord>> storedXArticles(const Workspace& workspace, const QString& projectID)
{
    try {
        // A summary keeps an unknown platform word as none: the record read tells.
        QStringList ids;
        const std::optional<QString> ofProject = projectID.isEmpty() ? std::nullopt : std::optional<QString>(projectID);
        const bool visited = workspace.visitSummaries(RecordKind::article, ofProject, [&](const RecordSummary& summary) {
            if (summary.listed && !summary.trashed && summary.projectID == projectID
                && (!summary.platform || summary.platform == SocialPlatform::x))
                ids.append(summary.id);
            return true;
        });
        if (!visited)
            return std::nullopt;
        // Each read by its key, in the summaries' order (the lists' own, newest row first).
        QList<WorkspaceRecord> articles;
        for (const QString& id : std::as_const(ids)) {
            std::optional<WorkspaceRecord> article = workspace.storedRecord(id);
            if (article && article->kind == RecordKind::article && !Workspace::isInTrash(*article)
                && isXOrMissing((*article)[RecordField::platform]))
                articles.append(std::move(*article));
        }
        return articles;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

QList<WorkspaceRecord> projectXArticles(const Workspace& workspace, const QString& projectID)
{
    if (!workspace.recordsRead()) {
        if (std::optional<QList<WorkspaceRecord>> stored = storedXArticles(workspace, projectID))
            return *stored;
    }
    QList<WorkspaceRecord> articles;
    for (const WorkspaceRecord& record : workspace.records()) {
        // The kind first: it is at hand, where the fields are looked up.
        if (record.kind != RecordKind::article)
            continue;
        const QString platform = record[RecordField::platform];
        if (record.projectID() == projectID && isXOrMissing(platform))
            articles.append(record);
    }
    return articles;
}

} // namespace quillmere::library
