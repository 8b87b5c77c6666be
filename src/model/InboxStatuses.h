#pragma once
// The `status` words of the two inboxes, read once where a record is read: a reply to one of the
// writer's posts (a reply-inbox record) and a suggestion an agent left for the writer's review (a
// personal-inbox record).

#include "base/RawValues.h"

#include <array>
#include <optional>

namespace quillmere {

enum class ReplyStatus {
    unread,   // as fetched
    read,     // the writer has seen it
    archived, // put away
    drafted,  // a reply draft exists
};

inline constexpr std::array<ReplyStatus, 4> allReplyStatuses{ReplyStatus::unread, ReplyStatus::read,
                                                             ReplyStatus::archived, ReplyStatus::drafted};

template <> struct RawValueTable<ReplyStatus> {
    static constexpr RawValue<ReplyStatus> values[]{{ReplyStatus::unread, u"unread"},
                                                    {ReplyStatus::read, u"read"},
                                                    {ReplyStatus::archived, u"archived"},
                                                    {ReplyStatus::drafted, u"drafted"}};
};

// The statuses the writer may set by hand; "drafted" comes only from making a reply draft.
constexpr bool isChosenByTheWriter(std::optional<ReplyStatus> status)
{
    return status == ReplyStatus::unread || status == ReplyStatus::read || status == ReplyStatus::archived;
}

enum class SuggestionStatus {
    pending,   // waits for the writer's review
    accepted,  // applied
    dismissed, // turned down
};

inline constexpr std::array<SuggestionStatus, 3> allSuggestionStatuses{
    SuggestionStatus::pending, SuggestionStatus::accepted, SuggestionStatus::dismissed};

template <> struct RawValueTable<SuggestionStatus> {
    static constexpr RawValue<SuggestionStatus> values[]{{SuggestionStatus::pending, u"pending"},
                                                         {SuggestionStatus::accepted, u"accepted"},
                                                         {SuggestionStatus::dismissed, u"dismissed"}};
};

} // namespace quillmere
