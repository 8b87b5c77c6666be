#pragma once
// The keys of a newsletter record that link it to its Substack draft and follow each action on it.

#include <QLatin1StringView>

namespace quillmere::newsletters::NewsletterKey {
inline constexpr QLatin1StringView remoteId{"remoteId"};
inline constexpr QLatin1StringView publication{"publication"};
inline constexpr QLatin1StringView editUrl{"editUrl"};
inline constexpr QLatin1StringView syncedRevision{"syncedRevision"};
inline constexpr QLatin1StringView remoteFingerprint{"remoteFingerprint"};
inline constexpr QLatin1StringView embeddedCoverURL{"embeddedCoverURL"};
inline constexpr QLatin1StringView scheduledAt{"scheduledAt"};
inline constexpr QLatin1StringView postUrl{"postUrl"};
inline constexpr QLatin1StringView coverImage{"coverImage"};
inline constexpr QLatin1StringView requestedAction{"requestedAction"};
inline constexpr QLatin1StringView requestedAt{"requestedAt"};
} // namespace quillmere::newsletters::NewsletterKey
