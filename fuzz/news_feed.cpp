// The news feed reader: the bytes of an RSS answer read into research source items. Rules: a feed
// is read or refused with one of its two sentences; at most 20 items come out, each linked only to
// an https article page of the news service itself, its headline at most 500 characters and its
// publication 200, its time a stored timestamp.

#include "base/IsoTime.h"
#include "base/UnicodeText.h"
#include "research/NewsSearch.h"
#include "support/FuzzCheck.h"
#include "workspace/WorkspaceError.h"

#include <QUrl>

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QUrl service(QStringLiteral("https://news.example.com/rss/search?q=topic"));
    QList<QJsonObject> items;
    try {
        items = research::readNewsFeed(fuzz::bytes(data, size), QStringLiteral("topic"), service);
    } catch (const WorkspaceError& error) {
        fuzz::require(error.message() == QLatin1String("The news feed uses unsupported XML.")
                          || error.message() == QLatin1String("The news feed was unreadable."),
                      "a refused feed says one of its two sentences");
        return 0;
    }
    fuzz::require(items.size() <= 20, "at most 20 items");
    for (const QJsonObject& item : std::as_const(items)) {
        const QUrl link(item.value(QLatin1String("url")).toString(), QUrl::StrictMode);
        fuzz::require(link.isValid() && link.scheme() == QLatin1String("https") && link.host() == service.host()
                          && link.userInfo().isEmpty() && link.port() == -1
                          && link.path().startsWith(QLatin1String("/rss/articles/")),
                      "a kept link is an https article page of the news service");
        const QString title = item.value(QLatin1String("title")).toString();
        fuzz::require(unicodeText::graphemeCount(title) <= 500, "a headline has at most 500 characters");
        fuzz::require(unicodeText::graphemeCount(item.value(QLatin1String("author")).toString()) <= 200,
                      "a publication has at most 200 characters");
        fuzz::require(isotime::parse(item.value(QLatin1String("postedAt")).toString(), true).has_value(),
                      "an item's time is a stored timestamp");
    }
    return 0;
}
