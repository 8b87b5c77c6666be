// The research sources' answers: a Hacker News or GitHub search answer, or the rows of the Apify
// Reddit or YouTube actor (an array, handed on as {"items": [...]} the way the JSON exchange hands
// an array answer on). Every answer goes to each of the four readers. Rules: an answer is read or
// refused with the one sentence; at most 20 items; an item holds only the fields its source maps
// and its source type; a Hacker News item links only to that story's own page.

#include "base/Json.h"
#include "platform/http/ServiceEndpoints.h"
#include "research/sources/SourceRequests.h"
#include "support/FuzzCheck.h"
#include "workspace/WorkspaceError.h"

#include <QRegularExpression>
#include <QSet>

using namespace quillmere;
using namespace quillmere::research;

namespace {

template <typename Read>
QList<QJsonObject> readOrRefuse(Read read)
{
    try {
        return read();
    } catch (const WorkspaceError& error) {
        fuzz::require(error.message() == QLatin1String("The service returned unreadable results."),
                      "a refused answer says that it is unreadable");
    }
    return {};
}

void checkItems(const QList<QJsonObject>& items, const QString& sourceType, const QSet<QString>& fields)
{
    fuzz::require(items.size() <= 20, "at most 20 items");
    for (const QJsonObject& item : items) {
        fuzz::require(item.value(QLatin1String("sourceType")).toString() == sourceType, "each item names its source");
        for (auto it = item.begin(); it != item.end(); ++it)
            fuzz::require(it.key() == QLatin1String("sourceType") || fields.contains(it.key()),
                          "an item holds only the fields its source maps");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<QJsonValue> value = json::parseValue(fuzz::bytes(data, size));
    if (!value || !(value->isObject() || value->isArray()))
        return 0;
    const QJsonObject answer = value->isArray() ? QJsonObject{{QStringLiteral("items"), value->toArray()}} : value->toObject();

    const QSet<QString> common{QStringLiteral("title"),    QStringLiteral("text"),  QStringLiteral("url"),
                               QStringLiteral("postedAt"), QStringLiteral("author"), QStringLiteral("likes"),
                               QStringLiteral("replies")};
    const QList<QJsonObject> stories = readOrRefuse([&] { return hackerNewsItems(answer); });
    checkItems(stories, QStringLiteral("hackernews"), common);
    QString page = ServiceEndpoints::address(ServiceEndpoints::Service::hackerNewsWebsite, QStringLiteral("/item"),
                                             {{QStringLiteral("id"), QStringLiteral("0")}})
                       .toString(QUrl::FullyEncoded);
    page.chop(1);
    static const QRegularExpression digits(QStringLiteral("^(0|[1-9][0-9]*)$"));
    for (const QJsonObject& story : stories) {
        const QString url = story.value(QLatin1String("url")).toString();
        fuzz::require(url.startsWith(page) && digits.match(url.mid(page.size())).hasMatch(),
                      "a Hacker News item links to its own story page");
    }

    checkItems(readOrRefuse([&] { return gitHubItems(answer); }), QStringLiteral("github"), common);
    const QList<QJsonObject> rows = readOrRefuse([&] { return research::rows(answer, QStringLiteral("items")); });
    checkItems(redditItems(rows), QStringLiteral("reddit"), common);
    QSet<QString> video = common;
    video.insert(QStringLiteral("views"));
    checkItems(youTubeItems(rows), QStringLiteral("youtube"), video);
    return 0;
}
