#include "library/LinkedArticles.h"

#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

namespace quillmere::library {

QList<WorkspaceRecord> projectXArticles(const Workspace& workspace, const QString& projectID)
{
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
