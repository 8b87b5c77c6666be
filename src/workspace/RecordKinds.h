#pragma once
// The names the store gives its records and their shared fields: every record kind it knows, and
// the field keys that more than one file reads or writes. Latin-1 views compare with a QString
// without building one.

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
} // namespace RecordField

} // namespace quillmere
