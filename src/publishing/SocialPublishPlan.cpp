#include "publishing/SocialPublishPlan.h"

namespace quillmere {

QJsonObject TikTokReviewOptions::toJson() const
{
    QJsonObject object{{QStringLiteral("privacy"), privacy},   {QStringLiteral("title"), title},
                       {QStringLiteral("caption"), caption},   {QStringLiteral("comment"), comment},
                       {QStringLiteral("duet"), duet},         {QStringLiteral("stitch"), stitch},
                       {QStringLiteral("aiGenerated"), aiGenerated}, {QStringLiteral("yourBrand"), yourBrand},
                       {QStringLiteral("branded"), branded},   {QStringLiteral("consent"), consent}};
    if (coverTimestampMS)
        object.insert(QStringLiteral("coverTimestampMS"), *coverTimestampMS);
    return object;
}

} // namespace quillmere
