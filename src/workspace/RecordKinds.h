#pragma once
// The names the store gives its records and their shared fields: every record kind it knows, and
// the field keys that more than one file reads or writes, including the keys inside the objects a
// record stores (a post's schedule and reply target, review comments, attached media). Latin-1
// views compare with a QString without building one, and turn into one where a QString is needed.

#include <QLatin1StringView>

namespace quillmere {

namespace RecordKind {
inline constexpr QLatin1StringView project{"project"};
inline constexpr QLatin1StringView draft{"draft"};
inline constexpr QLatin1StringView source{"source"};
inline constexpr QLatin1StringView idea{"idea"};
inline constexpr QLatin1StringView newsletter{"newsletter"};
inline constexpr QLatin1StringView script{"script"};
inline constexpr QLatin1StringView article{"article"};
inline constexpr QLatin1StringView publication{"publication"};
inline constexpr QLatin1StringView personalInbox{"personal-inbox"};
inline constexpr QLatin1StringView discovery{"discovery"};
inline constexpr QLatin1StringView researchFeedback{"research-feedback"};
inline constexpr QLatin1StringView briefRun{"brief-run"};
inline constexpr QLatin1StringView ideaQueueState{"idea-queue-state"};
inline constexpr QLatin1StringView replyInbox{"reply-inbox"};
inline constexpr QLatin1StringView analyticsDay{"analytics-day"};
inline constexpr QLatin1StringView analyticsPost{"analytics-post"};
inline constexpr QLatin1StringView analyticsState{"analytics-state"};
inline constexpr QLatin1StringView r2Object{"r2-object"};
inline constexpr QLatin1StringView localVideo{"local-video"};
inline constexpr QLatin1StringView tiktokConsent{"tiktok-consent"};
} // namespace RecordKind

namespace RecordField {
inline constexpr QLatin1StringView id{"id"};
inline constexpr QLatin1StringView projectId{"projectId"};
inline constexpr QLatin1StringView createdAt{"createdAt"};
inline constexpr QLatin1StringView updatedAt{"updatedAt"};
inline constexpr QLatin1StringView trashedAt{"trashedAt"};
inline constexpr QLatin1StringView title{"title"};
inline constexpr QLatin1StringView text{"text"};
inline constexpr QLatin1StringView content{"content"};
inline constexpr QLatin1StringView body{"body"};
inline constexpr QLatin1StringView format{"format"};
inline constexpr QLatin1StringView status{"status"};
inline constexpr QLatin1StringView state{"state"};
inline constexpr QLatin1StringView schedule{"schedule"};
inline constexpr QLatin1StringView slotAt{"slotAt"};
inline constexpr QLatin1StringView platform{"platform"};
inline constexpr QLatin1StringView draftId{"draftId"};
inline constexpr QLatin1StringView ideaId{"ideaId"};
inline constexpr QLatin1StringView error{"error"};
inline constexpr QLatin1StringView url{"url"};
inline constexpr QLatin1StringView name{"name"};
inline constexpr QLatin1StringView origin{"origin"};
inline constexpr QLatin1StringView kind{"kind"}; // an idea's queue kind, a suggestion's kind
inline constexpr QLatin1StringView author{"author"};
inline constexpr QLatin1StringView at{"at"}; // when a review comment was left

// Posts: how they were asked for and written, what is attached, what they link to.
inline constexpr QLatin1StringView brief{"brief"};
inline constexpr QLatin1StringView tone{"tone"};
inline constexpr QLatin1StringView replyTo{"replyTo"};
inline constexpr QLatin1StringView referenceId{"referenceId"};
inline constexpr QLatin1StringView sourceIds{"sourceIds"};
inline constexpr QLatin1StringView provider{"provider"};
inline constexpr QLatin1StringView model{"model"};
inline constexpr QLatin1StringView sample{"sample"};
inline constexpr QLatin1StringView manualQuote{"manualQuote"};
inline constexpr QLatin1StringView longPost{"longPost"};
inline constexpr QLatin1StringView image{"image"};
inline constexpr QLatin1StringView imagePrompt{"imagePrompt"};
inline constexpr QLatin1StringView video{"video"};
inline constexpr QLatin1StringView videoThumbnail{"videoThumbnail"};
inline constexpr QLatin1StringView tiktokCoverTime{"tiktokCoverTime"};
inline constexpr QLatin1StringView mediaError{"mediaError"};
inline constexpr QLatin1StringView linkedinDestination{"linkedinDestination"};
inline constexpr QLatin1StringView linkedinArticleID{"linkedinArticleID"};
inline constexpr QLatin1StringView xArticleID{"xArticleID"};
inline constexpr QLatin1StringView planMarkdown{"planMarkdown"};
inline constexpr QLatin1StringView generationError{"generationError"};
inline constexpr QLatin1StringView mobileGenerationPending{"mobileGenerationPending"};
inline constexpr QLatin1StringView bookmarked{"bookmarked"};
// Members of a post's schedule besides its status, slot, link and error.
inline constexpr QLatin1StringView pickedAt{"pickedAt"};
inline constexpr QLatin1StringView postedAt{"postedAt"};

// Revisions by the writing model and the writer's review comments.
inline constexpr QLatin1StringView previousContent{"previousContent"};
inline constexpr QLatin1StringView previousText{"previousText"};
inline constexpr QLatin1StringView notesReply{"notesReply"};
inline constexpr QLatin1StringView revisedAt{"revisedAt"};
inline constexpr QLatin1StringView writingRequestError{"writingRequestError"};
inline constexpr QLatin1StringView reviewComments{"reviewComments"};
inline constexpr QLatin1StringView revisionRequestID{"revisionRequestID"};
inline constexpr QLatin1StringView appliedRevisionCommentIDs{"appliedRevisionCommentIDs"};

// Ideas.
inline constexpr QLatin1StringView topic{"topic"};
inline constexpr QLatin1StringView versions{"versions"};
inline constexpr QLatin1StringView longIdea{"long"};
inline constexpr QLatin1StringView quoteSource{"quoteSource"};

// Long-form pieces: newsletters, scripts and articles.
inline constexpr QLatin1StringView subtitle{"subtitle"};
inline constexpr QLatin1StringView audience{"audience"};
inline constexpr QLatin1StringView coverImage{"coverImage"};
inline constexpr QLatin1StringView sendEmail{"sendEmail"};
inline constexpr QLatin1StringView revision{"revision"};
inline constexpr QLatin1StringView sourceContentID{"sourceContentID"};
inline constexpr QLatin1StringView articleURL{"articleURL"};
inline constexpr QLatin1StringView articlePublicationStatus{"articlePublicationStatus"};
inline constexpr QLatin1StringView articlePublicationError{"articlePublicationError"};

// Publications.
inline constexpr QLatin1StringView accountId{"accountId"};
inline constexpr QLatin1StringView publishedAt{"publishedAt"};
inline constexpr QLatin1StringView steps{"steps"};

// Projects, research finds and stored media files.
inline constexpr QLatin1StringView voice{"voice"};
inline constexpr QLatin1StringView color{"color"};
inline constexpr QLatin1StringView icon{"icon"};
inline constexpr QLatin1StringView items{"items"};
inline constexpr QLatin1StringView size{"size"};
inline constexpr QLatin1StringView type{"type"};
} // namespace RecordField

} // namespace quillmere
