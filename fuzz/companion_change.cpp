// One change the phone side queues in the library document, read on its own as the library reads
// each entry of its queue. Rules: a change is read or refused with a sentence; a change read
// encodes, and its encoding reads back as an equal change with the same bytes; the shape check and
// the readings of its fields never fail.

#include "model/CompanionLibraryChange.h"
#include "support/CompanionRoundTrip.h"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<CompanionLibraryChange> change = fuzz::readCompanionJson<CompanionLibraryChange>(
        fuzz::bytes(data, size), [](const QByteArray& bytes) { return json::decodeCompanionJson<CompanionLibraryChange>(bytes); });
    if (!change)
        return 0;
    const QByteArray encoded = fuzz::checkRoundTrip(*change);
    if (change->valid())
        fuzz::require(change->payloadLimit() >= CompanionLibraryChange::payloadLimitShort, "a valid change has a payload limit");
    change->isLongFormEdit();
    change->usesMacAgent();
    change->needsWritingTools();
    change->writesOnlyMedia();
    if (const std::optional<QDateTime> hour = change->postingHour())
        fuzz::require(hour->isValid(), "a posting hour read is a valid moment");
    return 0;
}
