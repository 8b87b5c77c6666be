#pragma once
// The outcome of one publishing attempt: the `status` of a publication record, which an X article
// also mirrors in its `articlePublicationStatus` (where "queued" means a request waits for this
// computer to publish it). Read once where the record is read; a missing or unknown word is no
// status, and every rule below answers false for it.

#include "base/RawValues.h"

#include <array>
#include <optional>

namespace quillmere {

enum class PublicationStatus {
    queued,     // an article's request waits for this computer
    publishing, // the attempt is under way
    published,  // every post of it went out
    partial,    // some posts of a thread went out, then it stopped
    failed,     // nothing went out
    uncertain,  // nobody could confirm whether it went out
};

inline constexpr std::array<PublicationStatus, 6> allPublicationStatuses{
    PublicationStatus::queued, PublicationStatus::publishing, PublicationStatus::published,
    PublicationStatus::partial, PublicationStatus::failed, PublicationStatus::uncertain};

template <> struct RawValueTable<PublicationStatus> {
    static constexpr RawValue<PublicationStatus> values[]{
        {PublicationStatus::queued, u"queued"},       {PublicationStatus::publishing, u"publishing"},
        {PublicationStatus::published, u"published"}, {PublicationStatus::partial, u"partial"},
        {PublicationStatus::failed, u"failed"},       {PublicationStatus::uncertain, u"uncertain"}};
};

// An attempt that is running, went out, or may have gone out: no new attempt may start while it stands.
constexpr bool blocksANewAttempt(std::optional<PublicationStatus> status)
{
    return status == PublicationStatus::publishing || status == PublicationStatus::published
        || status == PublicationStatus::uncertain;
}

// An attempt whose outcome nobody confirmed (running, or it may have gone out): only the writer,
// having checked the platform, may allow another attempt over it.
constexpr bool awaitsTheWriter(std::optional<PublicationStatus> status)
{
    return status == PublicationStatus::publishing || status == PublicationStatus::uncertain;
}

// An attempt that stopped short (failed, or partly out): the same reviewed text may try it again.
constexpr bool mayBeResumed(std::optional<PublicationStatus> status)
{
    return status == PublicationStatus::failed || status == PublicationStatus::partial;
}

} // namespace quillmere
