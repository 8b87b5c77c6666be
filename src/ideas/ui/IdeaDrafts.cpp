/*
 * Each function builds a new record in the idea's own project, stamped with the workspace's
 * current time, fills in what the idea supplies and hands it to the navigator. The media draft
 * keeps the idea's id as its link back, while the newsletter travels in a route together with the
 * idea itself.
 */
#include "ideas/ui/IdeaDrafts.h"

#include "base/UnicodeText.h"
#include "newsletters/NewsletterRoutes.h"
#include "pages/Navigator.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

namespace quillmere::ideas {

void createMediaDraft(Navigator& navigator, const QString& platform, const WorkspaceRecord& idea)
{
    WorkspaceRecord draft = WorkspaceRecord::newRecord(RecordKind::draft, idea.projectID(), navigator.workspace().now());
    draft.setText(RecordField::ideaId, idea.id());
    draft.setText(RecordField::platform, platform);
    draft.setText(RecordField::format,
                  rawValue(fromRaw<SocialPlatform>(platform) == SocialPlatform::tiktok ? PostFormat::video : PostFormat::image));
    // The asking route is closed first, so the close cannot fall on the draft opened next.
    navigator.closeRoute();
    navigator.open(draft);
}

void draftNewsletter(Navigator& navigator, const WorkspaceRecord& idea)
{
    WorkspaceRecord newsletter = WorkspaceRecord::newRecord(RecordKind::newsletter, idea.projectID(), navigator.workspace().now());
    // The first 300 characters of the topic as a reader counts them, never cut inside one.
    newsletter.setText(RecordField::title, unicodeText::leadingCharacters(idea[RecordField::topic], 300));
    navigator.showRoute(newsletters::NewsletterFromIdeaRoute{newsletter, idea});
}

} // namespace quillmere::ideas
