// LinkedIn's answers as the program decodes them: the identity of a connected account, a post of
// the account's own list, and the Apify actor's posts for research. Rules: an answer is read or
// refused with a sentence; every link kept is one the rules allow (LinkedIn has no post rows, so a
// row keeps none; a research item's is its post's one canonical link).

#include "support/ApifyAnswers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quillmere::fuzz::checkApifyPlatform(data, size, quillmere::SocialPlatform::linkedin,
                                        quillmere::research::ResearchPlatform::linkedin);
    return 0;
}
