#pragma once
// The complete, checked statement of what goes out for one draft, on one platform, through one
// connected account: the post texts, the media files with their hashes, the destination and every
// platform option, with a fingerprint over everything that decides what is sent. Built by
// preparation at every review and again by the publish run right before anything is sent; only
// its fingerprint is ever stored.

#include "accounts/LinkedInDestination.h"
#include "model/SocialPlatform.h"
#include "publishing/PostVideo.h"
#include "publishing/r2/R2Client.h"
#include "publishing/tiktok/TikTokReview.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace quillmere {

class WorkspaceRecord;
struct ManagedSocialAccount;

// The facts of a custom LinkedIn video thumbnail that the plan relies on.
struct LinkedInVideoThumbnail {
    QString path;
    QString hash; // SHA-256, lower-case hexadecimal
    QByteArray jpeg;
    bool operator==(const LinkedInVideoThumbnail&) const = default;

    // The attached thumbnail at `path` re-encoded as a JPEG of at most 1920 pixels on its longer
    // side, with the hash of the file as attached. Throws WorkspaceError with one sentence.
    static LinkedInVideoThumbnail fromFile(const QString& path);
};

// The choices of one review; preparation fills or replaces the fields marked so.
struct SocialPublishOptions {
    QString imageURL;   // a public image address typed by the writer (Instagram, TikTok)
    QString subreddit;  // as typed, with or without a leading "r/"
    QString flair;      // Reddit flair id
    std::optional<TikTokReviewOptions> tiktok;
    std::optional<TikTokCreator> creator;              // TikTok: set by preparation from the creator query
    std::optional<TikTokVideo> video;                  // TikTok: the checked video, set by preparation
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
    // TikTok: the creator's limits and the checked video the choices were validated against (not
    // in the fingerprint; the video enters it through imageHash).
    std::optional<TikTokCreator> creator;
    std::optional<TikTokVideo> video;
    std::optional<PostVideo> nativeVideo;
    std::optional<QString> instagramCover;
    std::optional<QString> instagramCoverHash;
    std::optional<LinkedInVideoThumbnail> linkedInThumbnail;
    std::optional<R2Configuration> r2;
    // Instagram: the draft has a picture attached but the post fetches the public address instead,
    // so the review says the attached one does not go out (not in the fingerprint).
    bool attachedImageNotSent = false;
    // Lower-case hexadecimal SHA-256 over the reviewed content, set by the plan's builder.
    QString fingerprint;

    // The checked plan for `draft` through `account`. `imageURL` is the local file of the draft's
    // attachment as preparation found it; `articles` the records among which the X articles an X
    // post links are looked up (every listed record, or those xLinkedRecords reads);
    // `pendingXArticleIDs` the X articles published in the same attempt just before the post. Reads local files, writes nothing. Throws WorkspaceError with
    // the sentence of the first rule the draft breaks, or the unchanged error of a file check.
    static SocialPublishPlan make(const WorkspaceRecord& draft, const ManagedSocialAccount& account,
                                  const std::optional<QString>& imageURL, const SocialPublishOptions& options,
                                  const QList<WorkspaceRecord>& articles, const QSet<QString>& pendingXArticleIDs);
    // The checks of the writer's own words and choices that need no account, file or network, so
    // that a review refuses them before it asks the platform anything: for Instagram the caption,
    // the post's format and the typed image address (unless the bucket hosts the picture). Throws
    // WorkspaceError with the sentence make() gives for the same fault; other platforms pass.
    static void checkChoices(const WorkspaceRecord& draft, const SocialPublishOptions& options);
    // The platforms published directly from here.
    static const QSet<SocialPlatform>& supported();
    // The fingerprint of the plan as it stands: SHA-256 over the compact JSON array of every value
    // that decides what goes out (never the revision, the account's name or file locations).
    QString computeFingerprint() const;
    // A typed public image address a platform fetches itself, checked; throws WorkspaceError.
    static QUrl publicImageURL(const QString& text);
};

} // namespace quillmere
