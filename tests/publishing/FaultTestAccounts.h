#pragma once
// The connected account of each platform the publishing fault tests publish through, shared by the
// test and the helper program that publishes a draft in a process of its own.

#include "accounts/ManagedSocialAccount.h"
#include "model/SocialPlatform.h"
#include "publishing/tiktok/TikTokReview.h"

namespace quillmere::test {

inline const QString faultInstagramAccount = QStringLiteral("17841400000000001");

inline ManagedSocialAccount faultTestAccount(SocialPlatform platform)
{
    ManagedSocialAccount account;
    account.name = QStringLiteral("Writer");
    account.connectedAt = QStringLiteral("2026-01-01T00:00:00.000Z");
    switch (platform) {
    case SocialPlatform::x:
        account.id = QStringLiteral("9");
        account.session.accessToken = QStringLiteral("x-token");
        break;
    case SocialPlatform::linkedin:
        account.id = QStringLiteral("abc");
        account.session.accessToken = QStringLiteral("li-token");
        break;
    case SocialPlatform::instagram:
        account.id = faultInstagramAccount;
        account.session.accessToken = QStringLiteral("ig-token");
        break;
    case SocialPlatform::tiktok:
        account.id = QStringLiteral("-000Q1u2i3l4l5m6e7r8e9");
        account.username = QStringLiteral("writer");
        account.ownApp = true;
        account.session.accessToken = QStringLiteral("act.tiktok-token");
        break;
    default:
        account.id = QStringLiteral("t2_writer");
        account.username = QStringLiteral("writer");
        account.session.accessToken = QStringLiteral("reddit-token");
        break;
    }
    return account;
}

// The TikTok choices of the fault tests' review: public, the post's text as caption, consent given.
inline TikTokReviewOptions faultTikTokChoices(const QString& caption)
{
    TikTokReviewOptions choices;
    choices.privacy = QStringLiteral("PUBLIC_TO_EVERYONE");
    choices.caption = caption;
    choices.consent = true;
    return choices;
}

} // namespace quillmere::test
