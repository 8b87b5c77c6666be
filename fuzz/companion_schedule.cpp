// The companion schedule document, which the phone side changes (cancelling a post). Rules: a
// document is read or refused with a sentence; a document read encodes, and its encoding reads
// back as an equal document with the same bytes; every post link kept is a plain https address.

#include "model/CompanionSchedule.h"
#include "support/CompanionRoundTrip.h"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<CompanionSchedule> schedule = fuzz::readCompanionJson<CompanionSchedule>(
        fuzz::bytes(data, size), [](const QByteArray& bytes) { return CompanionSchedule::fromJson(bytes); });
    if (!schedule)
        return 0;
    fuzz::checkRoundTrip(*schedule);
    for (const CompanionPublication& publication : schedule->published.value_or(QList<CompanionPublication>())) {
        for (const QUrl& link : publication.links)
            fuzz::require(CompanionPublication::postURL(link.toString(QUrl::FullyEncoded)) == link,
                          "a post link kept is a plain https address");
    }
    return 0;
}
