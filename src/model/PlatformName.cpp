#include "model/PlatformName.h"

#include <QHash>
#include <QStringList>

namespace quillmere {

QString platformName(const QString& key)
{
    // Made once: a listing asks for it once a record.
    static const QHash<QString, QString> names = {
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
    if (const auto found = names.constFind(key); found != names.constEnd())
        return *found;
    // Words are separated by white space only; each starts upper case, the rest is lower case.
    QString result;
    result.reserve(key.size());
    bool wordStart = true;
    for (const QChar c : key) {
        if (c.isSpace()) {
            wordStart = true;
            result += c;
        } else {
            result += wordStart ? c.toUpper() : c.toLower();
            wordStart = false;
        }
    }
    return result;
}

} // namespace quillmere
