// X's answers as the program decodes them: the identity of a connected account, a post of the
// account's own list, a recent-search answer for research, and a page of mentions for the reply
// inbox. Rules: an answer is read or refused with a sentence; every link kept is one the rules
// allow (a post row's an X post link, a search item's the one canonical link of its post, a
// mention's and its parent's a link the inbox may show).

#include "audience/ReplyInbox.h"
#include "workspace/RecordKinds.h"
#include "research/LiveSearch.h"
#include "research/SourceItems.h"
#include "support/PlatformAnswers.h"

#include <QTimeZone>

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<QJsonObject> answer = json::parseObject(fuzz::bytes(data, size));
    if (!answer)
        return 0;
    fuzz::checkPlatformAnswer(SocialPlatform::x, *answer);

    fuzz::readOrRefuse([&] {
        for (const QJsonObject& item : research::xSearchItems(*answer, QStringLiteral("topic"))) {
            const QString url = item.value(QLatin1String("url")).toString();
            fuzz::require(research::canonical(url, research::ResearchPlatform::x) == url,
                          "a search item links to its post's one canonical link");
        }
    });

    ManagedSocialAccount account;
    account.id = QStringLiteral("2244994945");
    account.username = QStringLiteral("writer");
    const QDateTime now(QDate(2026, 5, 17), QTime(12, 0), QTimeZone::utc());
    for (const bool older : {false, true}) {
        fuzz::readOrRefuse([&] {
            const audience::ReplyInbox::Page page = audience::ReplyInbox::readPage(*answer, account, QJsonObject(), older, now, now);
            for (const WorkspaceRecord& row : page.rows) {
                const QString url = row[RecordField::url];
                fuzz::require(url.isEmpty() || audience::ReplyInbox::shownLink(url).has_value(), "a mention's link is one the inbox shows");
            }
        });
    }
    return 0;
}
