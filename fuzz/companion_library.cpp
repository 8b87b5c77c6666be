// The companion library document as the phone side writes it to the companion store. Rules: a
// document is read or refused with a sentence; a document read encodes, and its encoding reads
// back as an equal document with the same bytes; every change it queues passes or fails the shape
// check without failing otherwise; the long texts moved out of it go back in.

#include "model/CompanionLibrary.h"
#include "support/CompanionRoundTrip.h"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<CompanionLibrary> library = fuzz::readCompanionJson<CompanionLibrary>(
        fuzz::bytes(data, size), [](const QByteArray& bytes) { return CompanionLibrary::fromJson(bytes); });
    if (!library)
        return 0;
    fuzz::checkRoundTrip(*library);
    for (const CompanionLibrary::Change& change : library->pending) {
        change.valid();
        change.postingHour();
    }
    // The long texts this computer moves out of a document, the phone side puts back.
    CompanionLibrary separated = *library;
    if (const std::optional<QByteArray> blob = separated.separateFullText()) {
        try {
            separated.applyFullText(*blob);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            fuzz::broken("the long texts moved out of a document go back in");
        }
    }
    return 0;
}
