// The newsletter service's cookie list, as the sign-in program hands it over and the keyring keeps
// it. Rules: every cookie kept can go into a Cookie header as it stands (its name a token, its
// value cookie octets: no line break, no ";", nothing outside printable ASCII); the list kept
// encodes and decodes to itself.

#include "newsletters/NewsletterSession.h"
#include "support/FuzzCheck.h"

using namespace quillmere;
using namespace quillmere::newsletters;

namespace {

bool fitsHeader(const QByteArray& bytes, bool name)
{
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == ';' || c == ',' || c == '\\' || (name && (c == '=' || c == '"')))
            return false;
    }
    return !name || !bytes.isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<SubstackCookie> cookies = decodeCookies(fuzz::bytes(data, size));
    for (const SubstackCookie& cookie : cookies)
        fuzz::require(fitsHeader(cookie.name, true) && fitsHeader(cookie.value, false),
                      "a cookie kept fits a Cookie header as it stands");
    fuzz::require(decodeCookies(encodeCookies(cookies)) == cookies, "the cookies kept encode and decode to themselves");
    holdsSignIn(cookies);
    return 0;
}
