// Instagram's answers as the program decodes them: the identity of a connected account, a post of
// the account's own media, and the Apify actor's posts for research. Rules: an answer is read or
// refused with a sentence; every link kept is one the rules allow (a post row's an Instagram post
// link, a research item's its post's one canonical link).

#include "support/ApifyAnswers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quillmere::fuzz::checkApifyPlatform(data, size, quillmere::SocialPlatform::instagram,
                                        quillmere::research::ResearchPlatform::instagram);
    return 0;
}
