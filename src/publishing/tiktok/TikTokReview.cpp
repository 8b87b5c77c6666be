/*
 * Holds the rules for a TikTok post's choices: which privacy levels exist, how the choices are
 * saved and read back, and whether they suit a creator and an attached video. Reading back checks
 * only presence and type, so restored choices still have to pass validation against current
 * creator data. That validation stops at the first broken rule by throwing. Saving and
 * fingerprinting check nothing and take the values as they stand.
 */
#include "publishing/tiktok/TikTokReview.h"

#include "workspace/WorkspaceError.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {


const QString checkChoices =
    QStringLiteral("Check the caption, privacy, interaction settings and consent before publishing to TikTok.");

} // namespace

const QStringList& TikTokCreator::privacyCodes()
{
    // The order is shared with the labels in privacyLabel, which are matched by position; a code
    // added or moved here needs the same change there.
    static const QStringList codes{QStringLiteral("PUBLIC_TO_EVERYONE"), QStringLiteral("MUTUAL_FOLLOW_FRIENDS"),
                                   QStringLiteral("FOLLOWER_OF_CREATOR"), QStringLiteral("SELF_ONLY")};
    return codes;
}

QString TikTokCreator::privacyLabel(const QString& code)
{
    static const QStringList labels{QStringLiteral("Everyone"), QStringLiteral("Friends"),
                                    QStringLiteral("Followers"), QStringLiteral("Only me")};
    const qsizetype index = privacyCodes().indexOf(code);
    // SELF_ONLY is at index 3 and gives "Only me"; an unknown code gives -1, which must not reach
    // the list.
    return index < 0 ? QString() : labels[index];
}

QJsonObject TikTokReviewOptions::toJson() const
{
    QJsonObject object{{QStringLiteral("privacy"), privacy},   {QStringLiteral("title"), title},
                       {QStringLiteral("caption"), caption},   {QStringLiteral("comment"), comment},
                       {QStringLiteral("duet"), duet},         {QStringLiteral("stitch"), stitch},
                       {QStringLiteral("aiGenerated"), aiGenerated}, {QStringLiteral("yourBrand"), yourBrand},
                       {QStringLiteral("branded"), branded},   {QStringLiteral("consent"), consent}};
    // The key is left out rather than written as null, because fromJson takes only a missing key
    // as "not chosen" and refuses null.
    if (coverTimestampMS)
        object.insert(QStringLiteral("coverTimestampMS"), *coverTimestampMS);
    return object;
}

TikTokReviewOptions TikTokReviewOptions::fromJson(const QJsonObject& object)
{
    const auto unreadable = [](const char* key) {
        return WorkspaceError(QStringLiteral("The saved TikTok choices couldn\u2019t be read: \u201c%1\u201d is missing "
                                             "or has the wrong type.")
                                  .arg(QLatin1String(key)));
    };
    const auto text = [&](const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            throw unreadable(key);
        return value.toString();
    };
    const auto flag = [&](const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isBool())
            throw unreadable(key);
        return value.toBool();
    };
    TikTokReviewOptions options;
    options.privacy = text("privacy");
    options.title = text("title");
    options.caption = text("caption");
    options.comment = flag("comment");
    options.duet = flag("duet");
    options.stitch = flag("stitch");
    options.aiGenerated = flag("aiGenerated");
    options.yourBrand = flag("yourBrand");
    options.branded = flag("branded");
    options.consent = flag("consent");
    const QJsonValue cover = object.value(QLatin1String("coverTimestampMS"));
    if (!cover.isUndefined()) {
        // The bound lies just under 2^53, so the cast to qint64 is exact: 1500 passes, 1500.5 is
        // refused. A negative whole number passes here and is refused by validate.
        const double number = cover.toDouble(std::nan(""));
        // A whole number that a double holds exactly.
        if (!cover.isDouble() || !std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15)
            throw unreadable("coverTimestampMS");
        options.coverTimestampMS = qint64(number);
    }
    return options;
}

void TikTokReviewOptions::validate(const TikTokCreator& creator, const std::optional<TikTokVideo>& video) const
{
    const auto refuse = [](const QString& sentence) { throw WorkspaceError(sentence); };
    // Trimming serves only this test: a caption of nothing but spaces is refused, for photos as
    // well.
    if (!consent || !creator.privacy.contains(privacy) || caption.trimmed().isEmpty())
        refuse(checkChoices);
    // Lengths in UTF-16 code units of the text as typed.
    const bool fits = video ? caption.size() <= 2200 : caption.size() <= 4000 && title.size() <= 90;
    // The title limit binds photo posts only. A character outside the basic plane, such as most
    // emoji, counts as two units, so 1100 of them fill a video caption.
    if (!fits || (branded && privacy == QLatin1String("SELF_ONLY")) || (comment && creator.commentDisabled))
        refuse(checkChoices);
    if (video) {
        if ((duet && creator.duetDisabled) || (stitch && creator.stitchDisabled))
            refuse(checkChoices);
        // An unknown limit, stored as 0, refuses every video instead of allowing any length; a
        // video exactly at the limit passes.
        if (creator.maxDuration <= 0 || creator.maxDuration < video->duration)
            refuse(QStringLiteral("This video exceeds the duration limit for the connected TikTok account."));
    }
    // The missing-video test comes first because the last one reads the duration. For a 10-second
    // video 9999 passes and 10000 is refused.
    if (coverTimestampMS && (!video || *coverTimestampMS < 0 || double(*coverTimestampMS) / 1000.0 >= video->duration))
        refuse(QStringLiteral("Choose a cover frame within the attached TikTok video."));
}

QStringList TikTokReviewOptions::fingerprintFields() const
{
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    // The values carry no names, so their position alone tells them apart; reordering them changes
    // the result for unchanged choices.
    QStringList fields{privacy,          title,          caption,           flag(comment),
                       flag(duet),       flag(stitch),   flag(aiGenerated), flag(yourBrand),
                       flag(branded),    flag(consent)};
    if (coverTimestampMS)
        fields << QString::number(*coverTimestampMS);
    return fields;
}

} // namespace quillmere
