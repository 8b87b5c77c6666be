// The X text weight, and the splitting of a text into the posts of a thread. Rules: a text that
// can hold no link and no article marker weighs what its characters weigh (one, or two from
// U+1100 and above the Basic Multilingual Plane); a link weighs 23 wherever it stands; every post
// of a valid thread is within its limit; a text splits into at most its parts.

#include "base/UnicodeText.h"
#include "model/XThreadText.h"
#include "support/FuzzCheck.h"

using namespace quillmere;

namespace {

int characterWeight(const QString& text)
{
    int total = 0;
    for (const char32_t scalar : text.toUcs4())
        total += scalar >= 0x1100 ? 2 : 1;
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const int weight = XThreadText::weight(text);
    fuzz::require(weight >= 0, "a weight is never negative");
    if (!text.contains(QLatin1Char(':')) && !text.contains(QLatin1Char('[')))
        fuzz::require(weight == characterWeight(unicodeText::wellFormed(text)),
                      "a text without links weighs what its characters weigh");

    // The same text after a link and a space: the link weighs 23 whatever its length.
    if (!text.contains(QLatin1Char(':')) && !text.contains(QLatin1Char('['))) {
        const QString rest = QLatin1Char(' ') + text;
        fuzz::require(XThreadText::weight(QStringLiteral("https://example.com/a") + rest)
                          == 23 + characterWeight(unicodeText::wellFormed(rest)),
                      "a link weighs 23 whatever its length");
    }

    const QStringList parts = XThreadText::parts(text);
    const QStringList posts = XThreadText::posts(text);
    fuzz::require(posts.size() <= parts.size(), "a text has no more posts than parts");
    for (const QString& post : posts)
        fuzz::require(!post.isEmpty(), "no post is empty");
    for (const int opening : {280, 25'000}) {
        if (XThreadText::valid(text, QStringLiteral("thread"), opening)) {
            fuzz::require(posts.size() >= 2 && posts.size() <= XThreadText::limit, "a thread has 2 to 25 posts");
            for (qsizetype i = 0; i < posts.size(); ++i)
                fuzz::require(XThreadText::weight(posts.at(i)) <= (i == 0 ? opening : XThreadText::postWeightLimit),
                              "every post of a valid thread is within its limit");
        }
    }
    if (XThreadText::validSinglePost(text))
        fuzz::require(XThreadText::weight(XThreadText::singlePost(text)) <= XThreadText::postWeightLimit,
                      "a valid single post is within its limit");
    fuzz::require(XThreadText::characters(text) >= 0, "a count is never negative");
    XThreadText::readable(text);
    return 0;
}
