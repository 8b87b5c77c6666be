#pragma once
// How a draft leaves the studio, apart from the widgets: which foot buttons show and what they
// say, and the actions behind them (review before posting, ready to schedule, a quote posted by
// hand in X's composer, the linked X article). Each action stores pending edits first and stops
// when that failed or an error still stands. A draft whose publication is under way, done or of
// unknown outcome is never offered for scheduling again, so it cannot go out twice.

#include "workspace/WorkspaceRecord.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quillmere::editors {

class DraftStudioState;

// What the page lends the actions.
struct DraftPublishingHooks {
    // The page's save; throws the refusal. Unset: the store's save of the working copy.
    std::function<WorkspaceRecord(bool toSchedule)> save;
    // Opens the publication review; the completion receives the record the review stored.
    std::function<void(const WorkspaceRecord& draft, std::function<void(const WorkspaceRecord&)> completion)> reviewPublication;
    std::function<void(const WorkspaceRecord& stored)> showSchedule;
    std::function<void(const WorkspaceRecord& article, const WorkspaceRecord& post)> openArticle;
    std::function<void(const QUrl&)> openURL;
};

bool showsPostNow(const WorkspaceRecord& draft);
bool showsScheduleButton(const WorkspaceRecord& draft);
// "View schedule" while queued or due, else "Ready to schedule".
QString scheduleButtonTitle(const WorkspaceRecord& draft);
bool scheduleButtonEnabled(const WorkspaceRecord& draft);

// Failures go to the workspace's error.
void openPublishReview(DraftStudioState& state, const DraftPublishingHooks& hooks);
void readyToSchedule(DraftStudioState& state, const DraftPublishingHooks& hooks);
void openQuoteInX(DraftStudioState& state, const DraftPublishingHooks& hooks);
void createLinkedArticle(DraftStudioState& state, const DraftPublishingHooks& hooks);
// Saves pending edits (or a draft never stored) first, then opens the article.
void openAttachedArticle(DraftStudioState& state, const DraftPublishingHooks& hooks, const WorkspaceRecord& article);
// "Create linked article" is offered for a draft with words that is not a reply.
bool offersLinkedArticle(const DraftStudioState& state);

} // namespace quillmere::editors
