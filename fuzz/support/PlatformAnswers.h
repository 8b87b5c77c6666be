#pragma once
// What every platform's answers go through: the identity answer that names a connected account,
// and a post of the account's own list as analytics keeps it. Rules: an answer is read or refused
// with a sentence; an account read has an id; a post row keeps only a link that analytics allows
// for the platform, and a stored timestamp.

#include "accounts/AccountIdentity.h"
#include "audience/AccountAnalytics.h"
#include "base/Error.h"
#include "base/IsoTime.h"
#include "base/Json.h"
#include "support/FuzzCheck.h"

#include <QUrl>

namespace quillmere::fuzz {

template <typename Read> void readOrRefuse(Read read)
{
    try {
        read();
    } catch (const Error& error) {
        require(!error.message().isEmpty(), "a refused answer says why");
    }
}

inline void checkPlatformAnswer(SocialPlatform platform, const QJsonObject& answer)
{
    readOrRefuse([&] {
        const ManagedSocialAccount account = accounts::identityFromAnswer(platform, answer, ManagedSocialSession{});
        require(!account.id.isEmpty(), "an account read has an id");
    });
    // The answer itself, and every object of its lists, as a post of the account's own list.
    QList<QJsonObject> items{answer};
    for (const char* list : {"data", "items", "videos", "children"}) {
        QJsonValue value = answer.value(QLatin1String(list));
        if (value.isObject())
            value = value.toObject().value(QLatin1String(list == QByteArrayView("data") ? "children" : "videos"));
        for (const QJsonValue& item : value.toArray())
            items.append(item.toObject());
    }
    for (const QJsonObject& item : std::as_const(items)) {
        readOrRefuse([&] {
            const QJsonObject row = audience::AccountAnalytics::post(item, platform);
            const QString link = row.value(QLatin1String("url")).toString();
            require(link.isEmpty() || audience::AccountAnalytics::isPostLink(platform, QUrl(link, QUrl::StrictMode)),
                    "a post row keeps only a link analytics allows");
            require(isotime::parse(row.value(QLatin1String("publishedAt")).toString(), true).has_value(),
                    "a post row's time is a stored timestamp");
        });
    }
}

} // namespace quillmere::fuzz
