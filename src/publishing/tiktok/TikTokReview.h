#pragma once
// What a TikTok post needs besides its text: the checked local video (TikTokVideo), what TikTok
// lets this creator do right now (TikTokCreator, from the creator query) and the writer's choices
// made in the review (TikTokReviewOptions). The choices are checked against the creator and the
// video, turned into the fields the plan's fingerprint covers, and stored as JSON in the consent
// record of a scheduled draft. All three are plain values.

#include "publishing/TikTokVideo.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace quillmere {

// What TikTok allows this creator now; fetched fresh for every review and every plan.
struct TikTokCreator {
    QString username;
    QString name;
    QStringList privacy; // codes of privacyLabel, in TikTok's order; never empty
    bool commentDisabled = false;
    bool duetDisabled = false;
    bool stitchDisabled = false;
    double maxDuration = 0; // seconds; 0 when TikTok did not say
    // Photos go through our photo host unless the account came through the writer's own app.
    bool usesManagedMedia = true;

    // The privacy codes the writer may be offered, in the order shown.
    static const QStringList& privacyCodes();
    // "Everyone", "Friends", "Followers", "Only me"; empty for any other code.
    static QString privacyLabel(const QString& code);

    bool operator==(const TikTokCreator&) const = default;
};

// The writer's TikTok choices made in the review.
struct TikTokReviewOptions {
    QString privacy;
    QString title;   // photo posts only
    QString caption; // the video's caption or the photo's description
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
    // Every key but `coverTimestampMS` is required with its own type; throws WorkspaceError
    // naming what is missing otherwise.
    static TikTokReviewOptions fromJson(const QJsonObject& object);

    // Checks the choices against the creator and the video (none for a photo post); throws
    // WorkspaceError with the sentence of the first check that fails.
    void validate(const TikTokCreator& creator, const std::optional<TikTokVideo>& video) const;

    // privacy, title, caption, the seven switches as "true"/"false" (comment, duet, stitch,
    // aiGenerated, yourBrand, branded, consent), then the cover time when there is one.
    QStringList fingerprintFields() const;

    bool operator==(const TikTokReviewOptions&) const = default;
};

} // namespace quillmere
