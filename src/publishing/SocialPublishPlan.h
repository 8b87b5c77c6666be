#pragma once
// The complete, checked statement of what goes out for one draft, on one platform, through one
// connected account: the post texts, the media files with their hashes, the destination and every
// platform option, with a fingerprint over everything that decides what is sent. Built by
// preparation at every review and again by the publish run right before anything is sent; only
// its fingerprint is ever stored.

#include "accounts/LinkedInDestination.h"
#include "model/SocialPlatform.h"
#include "publishing/PostVideo.h"
#include "publishing/R2Client.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere {

// The writer's TikTok choices made in the review.
struct TikTokReviewOptions {
    QString privacy;
    QString title;
    QString caption;
    bool comment = false;
    bool duet = false;
    bool stitch = false;
    bool aiGenerated = false;
    bool yourBrand = false;
    bool branded = false;
    bool consent = false;
    std::optional<qint64> coverTimestampMS;

    // Keys equal to the field names; `coverTimestampMS` left out when not chosen.
    QJsonObject toJson() const;
    bool operator==(const TikTokReviewOptions&) const = default;
};

// The facts of a custom LinkedIn video thumbnail that the plan relies on.
struct LinkedInVideoThumbnail {
    QString path;
    QString hash; // SHA-256, lower-case hexadecimal
    QByteArray jpeg;
    bool operator==(const LinkedInVideoThumbnail&) const = default;
};

// The choices of one review; preparation fills or replaces the fields marked so.
struct SocialPublishOptions {
    QString imageURL;   // a public image address typed by the writer (Instagram, TikTok)
    QString subreddit;  // as typed, with or without a leading "r/"
    QString flair;      // Reddit flair id
    std::optional<TikTokReviewOptions> tiktok;
    std::optional<PostVideo> nativeVideo;              // always recomputed by preparation
    std::optional<QString> instagramCover;             // a local file; set by preparation
    std::optional<QString> linkedInThumbnailURL;       // a local file; set by preparation
    std::optional<LinkedInDestination> linkedInDestination;
    bool useR2 = false;                                // Instagram: host the media on R2
    std::optional<R2Configuration> r2;                 // set by preparation from the saved profile
};

struct SocialPublishPlan {
    SocialPlatform platform = SocialPlatform::x;
    QString draftID;
    QString revision; // the draft's updatedAt when the plan was made; not in the fingerprint
    QString title;
    QString accountID;
    QString accountName;
    // One text per X thread post; exactly one (the trimmed body) on every other platform.
    QStringList posts;
    // X replies only: the numeric id of the post answered.
    std::optional<QString> replyID;
    // The local file to upload and its SHA-256 (lower-case hexadecimal).
    std::optional<QString> image;
    std::optional<QString> imageHash;
    std::optional<LinkedInDestination> linkedInDestination;
    // A checked public https address the platform fetches itself.
    std::optional<QString> publicImage;
    std::optional<QString> subreddit;
    std::optional<QString> flair;
    std::optional<TikTokReviewOptions> tiktok;
    std::optional<PostVideo> nativeVideo;
    std::optional<QString> instagramCover;
    std::optional<QString> instagramCoverHash;
    std::optional<LinkedInVideoThumbnail> linkedInThumbnail;
    std::optional<R2Configuration> r2;
    // Lower-case hexadecimal SHA-256 over the reviewed content, set by the plan's builder.
    QString fingerprint;
};

} // namespace quillmere
