// X article attempts: their receipt is mirrored onto the article record.

#include "workspace/Workspace.h"

#include "workspace/RecordLookup.h"

namespace quillmere {

void Workspace::updateXArticlePublication(const WorkspaceRecord receipt)
{
    WorkspaceDatabase& database = requireDatabase();
    withChanges([&] {
        WorkspaceRecord updated = receipt;
        updated.markUpdated();
        database.put(updated);
        if (const WorkspaceRecord* found =
                lookup::find(m_records, QStringLiteral("article"), receipt[QStringLiteral("draftId")])) {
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
        reload();
    });
}

} // namespace quillmere
