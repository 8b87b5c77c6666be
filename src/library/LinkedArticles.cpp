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

WorkspaceRecord linkedArticleDraft(Workspace& workspace, const WorkspaceRecord& shown)
{
    return workspace.withChanges([&] {
        const WorkspaceRecord* found = lookup::find(workspace.records(), RecordKind::draft, shown.id());
        // The article is made from the stored text, so that text must be the one the writer sees.
        if (!found || found->fields != shown.fields || found->platform() != SocialPlatform::x
            || found->postFormat() == PostFormat::reply)
            throw WorkspaceError(QStringLiteral("Save the current X post text before creating an article."));
        WorkspaceRecord post = *found;
        const QString linkedID = post[RecordField::xArticleID];
        if (!linkedID.isEmpty()) {
            for (const WorkspaceRecord& article : projectXArticles(workspace, post.projectID())) {
                if (article.id() == linkedID)
                    return article;
            }
        }
        WorkspaceRecord article = WorkspaceRecord::newRecord(RecordKind::article, post.projectID(), workspace.now());
        article.setText(RecordField::title, post.title());
        article.setText(RecordField::body, post.body());
        article.setText(RecordField::sourceContentID, post.id());
        const WorkspaceRecord saved = workspace.save(article);
        post = *lookup::find(workspace.records(), RecordKind::draft, shown.id());
        post.setText(RecordField::xArticleID, saved.id());
        workspace.save(post);
        return saved;
    });
}

} // namespace quillmere::library
