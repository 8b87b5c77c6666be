#pragma once
// What the publication review shows of a reviewed plan, top to bottom: the platform and account,
// the X articles that go out first (each opening to its text, with a note on the order), TikTok's
// privacy and branded-content choice, the subreddit, the R2 bucket, which picture an Instagram
// post sends (the attached one, or the one at the public image address and not the attached one), and
// the post block: a TikTok photo's title, the posts or the caption as they will be sent (an X
// article's address, not known yet, shown as "[X article link]"), the video's name, a Reel cover
// or LinkedIn thumbnail, a TikTok cover time and the attached picture.

#include "publishing/SocialPublishPlan.h"
#include "publishing/x/XArticlePost.h"
#include "workspace/WorkspaceRecord.h"

#include <optional>

class QVBoxLayout;

namespace quillmere::publishing {

// The post text as the review shows it: with `articlesPending`, every placeholder address of an
// X article that goes out first reads "[X article link]".
QString reviewedPostText(const QString& post, bool articlesPending);

// Fills `layout` (empty) with the plan card of `plan`; `articles` when X articles go out first.
void fillReviewPlanCard(QVBoxLayout* layout, const SocialPublishPlan& plan,
                        const std::optional<XArticlePostReview>& articles, const WorkspaceRecord& draft);

} // namespace quillmere::publishing
