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
            article.setText(RecordField::articlePublicationStatus, status);
            article.setText(RecordField::articlePublicationError, receipt[RecordField::error]);
            if (!receipt[RecordField::publishedAt].isEmpty())
                article.setText(QStringLiteral("articlePublishedAt"), receipt[RecordField::publishedAt]);
            for (const QJsonValue& step : receipt.fields.value(RecordField::steps).toArray()) {
                const QString url = step.toObject().value(RecordField::url).toString();
                if (!url.isEmpty()) {
                    article.setText(RecordField::articleURL, url);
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
