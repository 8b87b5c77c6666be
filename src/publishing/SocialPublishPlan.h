#pragma once
// The reviewed plan of one draft on one platform, as the workspace records it.

#include "accounts/LinkedInDestination.h"
#include "model/SocialPlatform.h"

#include <QJsonObject>
#include <QString>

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

struct SocialPublishPlan {
    SocialPlatform platform = SocialPlatform::x;
    QString draftID;
    QString revision; // the draft's updatedAt when the plan was made
    QString title;
    QString accountID;
    QString accountName;
    QString replyID;
    std::optional<QString> publicImage;
    std::optional<LinkedInDestination> linkedInDestination;
    std::optional<TikTokReviewOptions> tiktok;
    // Lower-case hexadecimal SHA-256 over the reviewed content, set by the plan's builder.
    QString fingerprint;
};

} // namespace quillmere
