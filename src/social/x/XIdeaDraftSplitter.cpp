/*
 * Rebuilds a generated draft as one text of X posts joined by the thread separator. Links are
 * found first, cut out of the opening, and collected together with the supplied links and those of
 * replies that hold little else. They are then written, each once, into captioned posts after the
 * remaining replies. The number of posts decides the format, and the limits are checked last, on
 * the finished result. Nothing is kept between calls except constant patterns and sentences.
 */
#include "social/x/XIdeaDraftSplitter.h"

#include "model/PostFormat.h"
#include "model/XThreadText.h"
#include "platform/http/ServiceEndpoints.h"
#include "workspace/WorkspaceError.h"
#include "social/LinkDetection.h"

#include <QHash>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace quillmere::social {

namespace {

const QString openingError =
    QStringLiteral("The generated X opening needs some text. Try again with a little more detail.");
const QString limitsError = QStringLiteral(
    "The generated X post or its replies exceed X\u2019s limits. Try again with a shorter idea or fewer links.");
const QString defaultCaption = QStringLiteral("Find more information here:");
const QString productCaption = QStringLiteral("Download Quillmere for Linux and try it for yourself.");

bool isProductPage(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString site = ServiceEndpoints::base(ServiceEndpoints::Service::website).host().toLower();
    const QString host = url.host().toLower();
    if (host.isEmpty() || (host != site && host != QStringLiteral("www.") + site))
        return false;
    const QString path = url.path(QUrl::FullyEncoded);
    return path.isEmpty() || path == QLatin1String("/") || path == QLatin1String("/download")
           || path == QLatin1String("/download/");
}

// Expects text that has already been through reduced(). Empty counts as filler too: the reply was
// nothing but its links.
bool isFiller(const QString& reduced)
{
    static const QSet<QString> fillers{QStringLiteral("link"),   QStringLiteral("links"), QStringLiteral("source"),
                                       QStringLiteral("sources"), QStringLiteral("url"),   QStringLiteral("urls")};
    return reduced.isEmpty() || fillers.contains(reduced);
}

// Lower case, punctuation, white space and line breaks trimmed at both ends.
QString reduced(const QString& text)
{
    QString lower = text.toLower();
    qsizetype begin = 0;
    qsizetype end = lower.size();
    // Symbols such as arrows are not punctuation to QChar, so they stay and keep a reply from
    // counting as filler. Characters inside the text are never touched.
    const auto trimmable = [](QChar c) { return c.isSpace() || c.isPunct(); };
    while (begin < end && trimmable(lower.at(begin)))
        ++begin;
    while (end > begin && trimmable(lower.at(end - 1)))
        --end;
    return lower.mid(begin, end - begin);
}

QStringList addresses(const QList<XIdeaDraftLink>& matches)
{
    QStringList result;
    for (const XIdeaDraftLink& match : matches)
        result << match.address;
    return result;
}

} // namespace

QList<XIdeaDraftLink> xIdeaLinkMatches(const QString& text)
{
    QList<XIdeaDraftLink> matches;
    for (const DetectedLink& link : detectLinks(text)) {
        QString matched = link.text;
        // The detector reports a bare e-mail address as a mailto link; it is skipped unless the
        // author wrote the scheme out.
        if (link.scheme == QLatin1String("mailto") && !matched.toLower().startsWith(QLatin1String("mailto:")))
            continue;
        // Closing brackets that belong to the sentence are cut off, those that belong to the link
        // stay. "a_(b))" has two closing and one opening, so one is dropped and "a_(b)" remains.
        qsizetype unbalanced = matched.count(QLatin1Char(')')) - matched.count(QLatin1Char('('));
        while (matched.endsWith(QLatin1Char(')')) && unbalanced >= 1) {
            matched.chop(1);
            --unbalanced;
        }
        // The scheme is looked for in the text itself, because the detector names one even for a
        // link written without it. The length is taken after the brackets were cut, so those stay
        // in the surrounding text.
        const bool written = matched.toLower().startsWith(link.scheme + QLatin1Char(':'));
        matches.append({link.start, matched.size(), written ? matched : QStringLiteral("https://") + matched});
    }
    return matches;
}

QStringList xIdeaLinks(const QString& text) { return addresses(xIdeaLinkMatches(text)); }

// The matches must come from this same text and be in ascending order, since their positions are
// used as they stand.
QString removingXIdeaLinks(const QString& text, const QList<XIdeaDraftLink>& matches)
{
    if (matches.isEmpty())
        return text;
    QString result = text;
    // Working from the last match to the first keeps the earlier positions valid while the text
    // shrinks.
    for (auto it = matches.crbegin(); it != matches.crend(); ++it)
        result.remove(it->start, it->length);
    // The order matters. "[Docs]()" must become "Docs" before the second pattern removes the empty
    // brackets, or "[Docs]" would be left. Later patterns then close the gaps: a blank before
    // punctuation, blanks at line ends and starts, double blanks, and runs of empty lines.
    static const std::pair<QRegularExpression, QString> cleanups[] = {
        {QRegularExpression(QStringLiteral("\\[([^\\[\\]\\n]*)\\]\\(\\)")), QStringLiteral("\\1")},
        {QRegularExpression(QStringLiteral("\\(\\)|<>|\\[\\]|``")), QString()},
        {QRegularExpression(QStringLiteral("[ \\t]+([,.;:!?])")), QStringLiteral("\\1")},
        {QRegularExpression(QStringLiteral("[ \\t]+(?=\\n|$)|(?<=\\n)[ \\t]+")), QString()},
        {QRegularExpression(QStringLiteral("[ \\t]{2,}")), QStringLiteral(" ")},
        {QRegularExpression(QStringLiteral("\\n{3,}")), QStringLiteral("\n\n")},
    };
    for (const auto& [pattern, replacement] : cleanups)
        result.replace(pattern, replacement);
    return result.trimmed();
}

XIdeaDraftResult separateXIdeaDraft(const QString& opening, const QStringList& replies,
                                    const QStringList& suppliedLinks, const QJsonArray& linkCopy, bool longPost)
{
    const QList<XIdeaDraftLink> openingMatches = xIdeaLinkMatches(opening);
    const QString openingText = removingXIdeaLinks(opening, openingMatches);
    // A separator inside the opening would read as the start of another post once everything is
    // joined.
    if (openingText.isEmpty() || openingText.contains(QChar(0)) || openingText.contains(XThreadText::separator))
        throw WorkspaceError(openingError);

    QStringList keptReplies;
    QStringList replyLinks;
    QSet<QString> linksInKeptReplies;
    for (const QString& reply : replies) {
        const QList<XIdeaDraftLink> matches = xIdeaLinkMatches(reply);
        // "Source:" followed by a link reduces to "source", so the reply is dropped and its link
        // moves to the link posts. Any other reply is kept whole, links included.
        if (!matches.isEmpty() && isFiller(reduced(removingXIdeaLinks(reply, matches)))) {
            replyLinks << addresses(matches);
            continue;
        }
        keptReplies << reply;
        for (const XIdeaDraftLink& match : matches)
            linksInKeptReplies.insert(match.address);
    }

    QStringList links;
    QSet<QString> seen;
    // Supplied links come first, then the opening's, then those of dropped replies. Links are
    // compared as exact text, and one that a kept reply already shows is not posted again.
    for (const QStringList& candidates : {suppliedLinks, addresses(openingMatches), replyLinks}) {
        for (const QString& link : candidates) {
            if (linksInKeptReplies.contains(link) || seen.contains(link))
                continue;
            seen.insert(link);
            links << link;
        }
    }

    QHash<QString, QString> captions;
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    static const QRegularExpression letter(QStringLiteral("\\p{L}"), QRegularExpression::UseUnicodePropertiesOption);
    for (const QJsonValue& value : linkCopy) {
        const QJsonObject entry = value.toObject();
        if (!entry.value(QStringLiteral("url")).isString() || !entry.value(QStringLiteral("text")).isString())
            continue;
        const QString url = entry.value(QStringLiteral("url")).toString();
        // The first usable caption for a link wins. A rejected one is never stored, so a later
        // entry for the same link can still be taken.
        if (captions.contains(url))
            continue;
        QString caption = entry.value(QStringLiteral("text")).toString();
        caption.replace(whiteSpace, QStringLiteral(" "));
        caption = caption.trimmed();
        // A caption needs at least one letter, may carry no link of its own, and must fit into a
        // single post together with its link. Otherwise the link falls back to a default caption.
        if (!caption.contains(letter) || caption.contains(QChar(0)) || caption.contains(QLatin1String("<!--"))
            || !xIdeaLinks(caption).isEmpty()
            || XThreadText::weight(caption + QLatin1Char('\n') + url) > XThreadText::postWeightLimit)
            continue;
        captions.insert(url, caption);
    }

    QStringList linkPosts;
    QString previousCaption;
    for (const QString& link : links) {
        const QString caption = captions.value(link, isProductPage(link) ? productCaption : defaultCaption);
        const QString item = caption + QLatin1Char('\n') + link;
        // Neighbouring links with the same caption share it: the second adds only its own line. A
        // different caption starts a new paragraph after an empty line.
        const QString addition = (!linkPosts.isEmpty() && caption == previousCaption)
                                     ? QString(QLatin1Char('\n') + link)
                                     : QString(QStringLiteral("\n\n") + item);
        // Each post is filled until the next addition would pass the limit. A new post begins with
        // the full item, so its caption is repeated there and the last caption always stands in
        // the last post.
        if (linkPosts.isEmpty())
            linkPosts << item;
        else if (XThreadText::weight(linkPosts.last() + addition) <= XThreadText::postWeightLimit)
            linkPosts.last() += addition;
        else
            linkPosts << item;
        previousCaption = caption;
    }

    const QStringList posts = QStringList{openingText} + keptReplies + linkPosts;
    const QString format = rawValue(posts.size() == 1   ? PostFormat::post
                                    : posts.size() == 2 ? PostFormat::followup
                                                        : PostFormat::thread);
    const QString text = posts.join(XThreadText::separator);
    const int openingLimit = longPost ? 25'000 : 280;
    // A single post is weighed directly; several are judged together with their format, with the
    // opening's own limit passed along.
    const bool withinPosts = posts.size() == 1 ? XThreadText::weight(openingText) <= openingLimit
                                               : XThreadText::valid(text, format, openingLimit);
    // The second limit counts UTF-16 units of the joined text, separators included, and applies
    // whatever the posts weigh.
    if (!withinPosts || text.size() > 40'000)
        throw WorkspaceError(limitsError);
    return {text, format};
}

} // namespace quillmere::social
