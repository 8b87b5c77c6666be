#include "publishing/WorkspaceXArticles.h"

#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include "workspace/RecordLookup.h"

namespace quillmere::publishing {

void updateXArticlePublication(Workspace& workspace, const WorkspaceRecord receipt)
{
    workspace.requireDatabase();
    workspace.withChanges([&] {
        WorkspaceRecord updated = receipt;
        updated.markUpdated(workspace.now());
        workspace.put(updated);
        if (const WorkspaceRecord* found =
                lookup::find(workspace.records(), RecordKind::article, receipt[RecordField::draftId])) {
            WorkspaceRecord article = *found;
            const QString status = receipt[RecordField::status];
            article.setText(QStringLiteral("articlePublicationStatus"), status);
            article.setText(QStringLiteral("articlePublicationError"), receipt[RecordField::error]);
            if (!receipt[QStringLiteral("publishedAt")].isEmpty())
                article.setText(QStringLiteral("articlePublishedAt"), receipt[QStringLiteral("publishedAt")]);
            for (const QJsonValue& step : receipt.fields.value(QStringLiteral("steps")).toArray()) {
                const QString url = step.toObject().value(RecordField::url).toString();
                if (!url.isEmpty()) {
                    article.setText(QStringLiteral("articleURL"), url);
                    break;
                }
            }
            if (receipt.publicationStatus() == PublicationStatus::published)
                article.setText(RecordField::state, rawValue(LongFormState::published));
            workspace.put(article);
        }
    });
}

} // namespace quillmere::publishing
