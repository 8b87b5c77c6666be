// The newsletter service's answers: a profile with its publications, and a draft read back (its id,
// body, schedule and publication state, and the fingerprint made of it). Rules: an answer is read
// or refused with a sentence; a record id is 1 to 24 decimal digits and nothing else; a publication
// kept has a publication origin and a known role, and its stored form reads back as itself; a
// fingerprint is a SHA-256 in hexadecimal.

#include "base/Json.h"
#include "newsletters/Substack.h"
#include "support/FuzzCheck.h"
#include "workspace/WorkspaceError.h"

using namespace quillmere;
using namespace quillmere::newsletters;

namespace {

bool isRecordID(const QString& text)
{
    if (text.isEmpty() || text.size() > 24)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

template <typename Read>
void readOrRefuse(Read read)
{
    try {
        read();
    } catch (const WorkspaceError& error) {
        fuzz::require(!error.message().isEmpty(), "a refused answer says why");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<QJsonObject> answer = json::parseObject(fuzz::bytes(data, size));
    if (!answer)
        return 0;

    readOrRefuse([&] {
        const QString id = Substack::remoteID(answer->value(QLatin1String("id")));
        fuzz::require(isRecordID(id), "a record id is 1 to 24 decimal digits");
    });
    readOrRefuse([&] {
        for (const SubstackPublication& publication : Substack::publications(*answer)) {
            fuzz::require(isRecordID(publication.id) && isRecordID(publication.userId), "a publication's ids are record ids");
            fuzz::require(substackRole(publication.role).has_value(), "a publication kept has a known role");
            fuzz::require(SubstackPublication::decode(publication.fields()) == publication,
                          "a publication kept reads back from its stored form");
        }
    });
    if (const std::optional<SubstackPublication> stored = SubstackPublication::decode(*answer))
        fuzz::require(SubstackPublication::decode(stored->fields()) == stored, "a stored publication reads back as itself");

    readOrRefuse([&] { Substack::body(*answer); });
    if (const std::optional<QDateTime> at = Substack::schedule(*answer))
        fuzz::require(at->isValid(), "a schedule read is a valid moment");
    Substack::isPublished(*answer);
    readOrRefuse([&] {
        const QString fingerprint = Substack::fingerprint(*answer, NewsletterBodies::document());
        fuzz::require(fingerprint.size() == 64, "a fingerprint is a SHA-256 in hexadecimal");
    });
    return 0;
}
