/*
 * Works on the hashtags that close a caption. Splitting looks for a last line made of tags and
 * hands it to the parser, so tags found in stored text and tags typed by a writer go through the
 * same cleaning. Suggesting picks a platform rule, breaks the caption into plain words, matches
 * those against a fixed topic table and then measures the joined result against the platform's
 * length. The functions share nothing but constant expressions and that table, so they can be
 * called in any order.
 */
#include "writing/PostHashtags.h"

#include "base/UnicodeText.h"
#include "model/PostFormat.h"

#include <QRegularExpression>

#include <array>

namespace quillmere::post_hashtags {

namespace {

QRegularExpression compiled(const char* pattern)
{
    // The option makes \s and \S follow Unicode, so a no-break space also separates tags in parse.
    return QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::UseUnicodePropertiesOption);
}

const QRegularExpression& trailing()
{
    // The pattern is tied to the end of the text and a tag line holds no line break, so only the
    // last line counts: "Hi\n#a\n#b" gives up "#b" and leaves "Hi\n#a" as the caption. A blank
    // line before the tags belongs to the match and leaves the caption with them.
    static const QRegularExpression expression = compiled(
        "(?:\\A|\\n\\n|\\n)(#[\\p{L}\\p{M}\\p{N}_]+(?:[ \\t]+#[\\p{L}\\p{M}\\p{N}_]+)*)[ \\t\\n]*\\z");
    return expression;
}

struct PlatformRule {
    int most = 0;
    int budget = 0;
};

PlatformRule ruleFor(const QString& platform, const QString& format)
{
    const std::optional<SocialPlatform> known = fromRaw<SocialPlatform>(platform);
    if (known == SocialPlatform::instagram)
        return {4, 2200};
    if (known == SocialPlatform::tiktok)
        return {4, fromRaw<PostFormat>(format) == PostFormat::image ? 4000 : 2200};
    if (known == SocialPlatform::linkedin)
        return {2, 3000};
    // A platform without a rule gets zeros, which suggestions reads as "offer nothing".
    return {};
}

// Lower-case words of letters and numbers.
QStringList words(const QString& text)
{
    QStringList found;
    QString word;
    for (const char32_t point : text.toLower().toUcs4()) {
        // Everything that is not a letter or number ends a word, so "open-source" becomes "open
        // source" and can match that keyword.
        if (QChar::isLetterOrNumber(point)) {
            word += QString::fromUcs4(&point, 1);
        } else if (!word.isEmpty()) {
            found << word;
            word.clear();
        }
    }
    if (!word.isEmpty())
        found << word;
    return found;
}

} // namespace

Split split(const QString& text)
{
    const QRegularExpressionMatch match = trailing().match(text);
    if (!match.hasMatch())
        return {text, {}};
    // Going through parse drops repeated tags here too: "#AI #ai" comes back as "#AI".
    return {text.left(match.capturedStart()), parse(match.captured(1))};
}

QStringList parse(const QString& text)
{
    static const QRegularExpression separators = compiled("[\\s,]+");
    static const QRegularExpression token = compiled("\\A[\\p{L}\\p{M}\\p{N}_]+\\z");
    QStringList kept;
    QStringList seen;
    for (QString piece : text.split(separators, Qt::SkipEmptyParts)) {
        if (piece.startsWith(QLatin1Char('#')))
            piece.remove(0, 1);
        // Only one "#" was removed, so "##a" and "#a#b" still contain one and are dropped whole.
        // Repeats are compared in lower case.
        if (!token.match(piece).hasMatch() || seen.contains(piece.toLower()))
            continue;
        seen << piece.toLower();
        kept << QLatin1Char('#') + piece;
    }
    return kept;
}

QString join(const QString& caption, const QStringList& tags)
{
    if (tags.isEmpty())
        return caption;
    const QString line = tags.join(QLatin1Char(' '));
    return caption.isEmpty() ? line : caption + QStringLiteral("\n\n") + line;
}

QStringList suggestions(const QString& caption, const QString& platform, const QString& format)
{
    const PlatformRule rule = ruleFor(platform, format);
    if (rule.most == 0)
        return {};
    // A "#" straight after a letter, number or slash is not taken for a hashtag, so "page#part"
    // does not stop the suggestions.
    static const QRegularExpression inCaption = compiled("(?<![\\p{L}\\p{N}/])#[\\p{L}\\p{M}\\p{N}_]+");
    if (inCaption.match(caption).hasMatch())
        return {};
    static const QRegularExpression link = compiled("https?://\\S+");
    QString text = unicodeText::leadingCharacters(caption, 1400);
    text.replace(link, QStringLiteral(" "));
    const QStringList found = words(text);
    if (found.size() < 3)
        return {};
    // The outer spaces let a keyword match at either end of the text, and only as whole words: "
    // ai " is not found in "said".
    const QString line = QLatin1Char(' ') + found.join(QLatin1Char(' ')) + QLatin1Char(' ');

    // Up to three keywords per tag; unused places are empty.
    static const struct {
        const char* tag;
        std::array<const char*, 3> keywords;
    } topics[] = {
        {"FutureOfWork", {"future of work", "find work", "ways of working"}},
        {"CareerChange", {"career change", "changing careers", "job search"}},
        {"AI", {"ai", "artificial intelligence", nullptr}},
        {"IndieDev", {"indie developer", "indie dev", "build apps"}},
        {"Robotics", {"robots", "robot", "robotics"}},
        {"OpenSource", {"open source", nullptr, nullptr}},
        {"SoftwareDevelopment", {"software development", "programming", "coding"}},
    };
    QStringList tags;
    for (const auto& [tag, keywords] : topics) {
        for (const char* keyword : keywords) {
            if (keyword && line.contains(QLatin1Char(' ') + QLatin1String(keyword) + QLatin1Char(' '))) {
                tags << QLatin1Char('#') + QLatin1String(tag);
                break;
            }
        }
    }
    // Linux offers no system part-of-speech tagger, so no noun tags are added after the topics.
    tags = tags.mid(0, rule.most);
    // Size counts UTF-16 units and includes the blank line. On Instagram, 2190 units with "#AI
    // #Robotics" make 2205, over 2200, so the last tag goes and 2195 remain. Table order therefore
    // decides which topics survive.
    while (!tags.isEmpty() && join(caption, tags).size() > rule.budget)
        tags.removeLast();
    return tags;
}

} // namespace quillmere::post_hashtags
