#pragma once
// The connected account of each platform the publishing fault tests publish through, shared by the
// test and the helper program that publishes a draft in a process of its own.

#include "accounts/ManagedSocialAccount.h"
#include "model/SocialPlatform.h"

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
    default:
        account.id = QStringLiteral("t2_writer");
        account.username = QStringLiteral("writer");
        account.session.accessToken = QStringLiteral("reddit-token");
        break;
    }
    return account;
}

} // namespace quillmere::test
