#include "publishing/WorkspaceXArticles.h"

#include "workspace/Workspace.h"

#include "workspace/RecordLookup.h"

namespace quillmere::publishing {

void updateXArticlePublication(Workspace& workspace, const WorkspaceRecord receipt)
{
    WorkspaceDatabase& database = workspace.requireDatabase();
    workspace.withChanges([&] {
        WorkspaceRecord updated = receipt;
        updated.markUpdated();
        database.put(updated);
        if (const WorkspaceRecord* found =
                lookup::find(workspace.records(), QStringLiteral("article"), receipt[QStringLiteral("draftId")])) {
            WorkspaceRecord article = *found;
            const QString status = receipt[QStringLiteral("status")];
            article.setText(QStringLiteral("articlePublicationStatus"), status);
            article.setText(QStringLiteral("articlePublicationError"), receipt[QStringLiteral("error")]);
            if (!receipt[QStringLiteral("publishedAt")].isEmpty())
                article.setText(QStringLiteral("articlePublishedAt"), receipt[QStringLiteral("publishedAt")]);
            for (const QJsonValue& step : receipt.fields.value(QStringLiteral("steps")).toArray()) {
                const QString url = step.toObject().value(QStringLiteral("url")).toString();
                if (!url.isEmpty()) {
                    article.setText(QStringLiteral("articleURL"), url);
                    break;
                }
            }
            if (status == QLatin1String("published"))
                article.setText(QStringLiteral("state"), QStringLiteral("published"));
            database.put(article);
        }
        workspace.reload();
    });
}

} // namespace quillmere::publishing
