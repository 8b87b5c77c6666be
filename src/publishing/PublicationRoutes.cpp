/*
 * Wraps a quick X post's text in a fresh draft and a review route.
 */
#include "publishing/PublicationRoutes.h"

#include "workspace/RecordKinds.h"

namespace quillmere::publishing {

PublicationRoute quickXReview(const QString& projectID, const QString& text, const QDateTime& now)
{
    WorkspaceRecord draft = WorkspaceRecord::newRecord(RecordKind::draft, projectID, now);
    draft.setText(RecordField::platform, rawValue(SocialPlatform::x));
    draft.setText(RecordField::format, rawValue(PostFormat::post));
    draft.setText(RecordField::content, text);
    // The callback does nothing but is set, because calling an empty std::function would throw.
    return PublicationRoute{.draft = draft, .quickX = true, .completed = [](const WorkspaceRecord&) {}};
}

} // namespace quillmere::publishing
