/*
 * Turns a platform key into the name shown to people, from a fixed table where capitals follow no
 * rule, and by capitalising words for other keys.
 */
#include "app/PlatformName.h"

#include <QHash>

namespace quillmere {

QString platformName(const QString& key)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("youtube"), QStringLiteral("YouTube")},
        {QStringLiteral("x"), QStringLiteral("X")},
        {QStringLiteral("linkedin"), QStringLiteral("LinkedIn")},
        {QStringLiteral("instagram"), QStringLiteral("Instagram")},
        {QStringLiteral("reddit"), QStringLiteral("Reddit")},
        {QStringLiteral("tiktok"), QStringLiteral("TikTok")},
        {QStringLiteral("x-article"), QStringLiteral("X article")},
        {QStringLiteral("linkedin-article"), QStringLiteral("LinkedIn article")},
        {QStringLiteral("substack"), QStringLiteral("Substack")},
    };
    // The lookup is exact, so "YouTube" is not found and comes out as "Youtube".
    if (const auto it = names.constFind(key); it != names.cend())
        return *it;
    QString result = key;
    // Only whitespace starts a new word, and the remaining letters are lowered: "my NEW-site"
    // becomes "My New-site".
    bool startOfWord = true;
    for (QChar& c : result) {
        if (c.isSpace()) {
            startOfWord = true;
        } else if (startOfWord) {
            c = c.toUpper();
            startOfWord = false;
        } else {
            c = c.toLower();
        }
    }
    return result;
}

} // namespace quillmere
