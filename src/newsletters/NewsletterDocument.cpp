/*
 * Converts newsletter Markdown into a JSON document tree, and writes such a tree as canonical JSON
 * text or as HTML. Parsing goes down from blocks to inline text, handing a depth count and the
 * marks in force to each level, and an unsupported construct ends the conversion with an error.
 * The two writers take JSON rather than Markdown, and the HTML one tolerates members it does not
 * know. The remaining functions split a title off imported text, copy a newsletter record and put
 * a cover picture in front. They share no mutable state; errors leave as WorkspaceError.
 */
#include "newsletters/NewsletterDocument.h"

#include "base/MarkdownTree.h"
#include "base/UnicodeText.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace quillmere::newsletters::NewsletterDocument {

namespace {

// No length is passed, so the text is read up to its terminating null and has to have one.
QString sentence(const char16_t* text) { return QString::fromUtf16(text); }

// Being noreturn lets the converters end their default cases here without making up a result.
[[noreturn]] void fail(const char16_t* text) { throw WorkspaceError(sentence(text)); }

// Line feed through carriage return, next line, and the line and paragraph separators. Spaces and
// tabs do not count, so a line holding just spaces stops both loops that use this test.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// Cuts breaks at the two ends and leaves inner ones alone. For "\n<b>\n\n" start stops at 1 and
// end at 4, leaving "<b>"; text made of breaks alone gives an empty string, since neither index
// passes the other.
QString trimmedLineBreaks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isLineBreak(text.at(start)))
        ++start;
    while (end > start && isLineBreak(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QJsonObject mark(const QString& type)
{
    return QJsonObject{{QStringLiteral("type"), type}};
}

// textHtml looks for the address at exactly this place, attrs.href, and wants every member of
// attrs to be a string.
QJsonObject linkMark(const QString& href)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("link")},
                       {QStringLiteral("attrs"), QJsonObject{{QStringLiteral("href"), href}}}};
}

// The array comes by value, so a mark added for one node does not leak to its siblings. The new
// mark goes last, and textHtml wraps in array order: a word under strong and then em comes out as
// em around strong.
QJsonArray with(QJsonArray marks, const QJsonObject& added)
{
    marks.append(added);
    return marks;
}

// The address a link or image may lead to: an https address with a host, or a mailto address,
// neither carrying a user name or password. The scheme is read from the text as written (the URL
// parser would lower-case it); the parser only says whether the address is well formed.
std::optional<QString> acceptedAddress(const MarkdownNode& node)
{
    const QString address = node.destination();
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    // Refuses an address without a colon, such as a relative path, and one that starts with a
    // colon and so has an empty scheme.
    if (colon <= 0)
        return std::nullopt;
    const QStringView scheme = QStringView(address).left(colon);
    // The comparison is case-sensitive, so "HTTPS:" is refused.
    const bool https = scheme == u"https";
    if (!https && scheme != u"mailto")
        return std::nullopt;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || !url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;
    // The host is asked of https alone, because a mailto address keeps its recipient in the path
    // and has no host.
    if (https && url.host().isEmpty())
        return std::nullopt;
    // Returns the address as the writer typed it, not the parser's normalised form.
    return address;
}

// An absent description is stored as null, not as an empty string, which makes render label the
// link with the address instead. withLeadingCover depends on this nesting, an image2 as first
// child of a captionedImage, to recognise a cover.
QJsonObject imageBlock(const QString& address, const QString& alt)
{
    const QJsonObject image{{QStringLiteral("type"), QStringLiteral("image2")},
                            {QStringLiteral("attrs"),
                             QJsonObject{{QStringLiteral("src"), address},
                                         {QStringLiteral("alt"), alt.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(alt)}}}};
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("captionedImage")}, {QStringLiteral("content"), QJsonArray{image}}};
}

// Declared ahead because descriptionText and inlines call each other: a description can hold
// formatting and further images.
QJsonArray inlines(std::optional<MarkdownNode> node, const QJsonArray& marks, int depth);

// The text of an image's description: the texts of its converted children, end to end.
QString descriptionText(const MarkdownNode& image, int depth)
{
    QString text;
    // Reading just the text member drops the marks, and a hard break, which has no such member,
    // adds nothing. The caller passes a depth already raised by one, so nested descriptions count
    // towards the limit.
    for (const QJsonValue& child : inlines(image.firstChild(), QJsonArray(), depth))
        text += child.toObject().value(QStringLiteral("text")).toString();
    return text;
}

// Adds nothing for empty text, and leaves the marks member out when there are no marks, so plain
// text has a single canonical form.
void appendText(QJsonArray& result, const QString& text, const QJsonArray& marks)
{
    if (text.isEmpty())
        return;
    QJsonObject node{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
    if (!marks.isEmpty())
        node.insert(QStringLiteral("marks"), marks);
    result.append(node);
}

// Appends element by element, because appending the array itself would nest it as one element.
void appendAll(QJsonArray& result, const QJsonArray& more)
{
    for (const QJsonValue& value : more)
        result.append(value);
}

// The inline nodes of `node` and its following siblings, under the marks in force.
QJsonArray inlines(std::optional<MarkdownNode> node, const QJsonArray& marks, int depth)
{
    // A depth equal to the limit still passes. The count continues from the enclosing block: text
    // in a top-level paragraph is at depth 2, and text in bold there at depth 3.
    if (depth > deepestNesting)
        fail(formattingTooDeep);
    QJsonArray result;
    // Siblings are taken by the loop and children by recursion, so a long paragraph uses no depth,
    // just nested formatting does.
    for (; node; node = node->next()) {
        switch (node->type()) {
        case MarkdownNodeType::text:
        // Inline HTML is kept as ordinary text, so render later escapes it and the reader sees the
        // tag as typed.
        case MarkdownNodeType::htmlInline:
            appendText(result, node->literal(), marks);
            break;
        case MarkdownNodeType::code:
            appendText(result, node->literal(), with(marks, mark(QStringLiteral("code"))));
            break;
        case MarkdownNodeType::softBreak:
            // A wrapped source line becomes a space that carries the current marks, so a link or
            // bold run continues across the wrap.
            appendText(result, QStringLiteral(" "), marks);
            break;
        case MarkdownNodeType::lineBreak:
            // The break is a node of its own and takes no marks.
            result.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("hard_break")}});
            break;
        case MarkdownNodeType::image: {
            // A picture in the middle of other text cannot become a picture block here; its
            // description stands in for it, linked to the picture when the address is accepted.
            QString text = descriptionText(*node, depth + 1);
            // Without this word appendText would drop the empty description and the picture would
            // leave no trace.
            if (text.isEmpty())
                text = QStringLiteral("Image");
            const std::optional<QString> address = acceptedAddress(*node);
            appendText(result, text, address ? with(marks, linkMark(*address)) : marks);
            break;
        }
        case MarkdownNodeType::strong:
            appendAll(result, inlines(node->firstChild(), with(marks, mark(QStringLiteral("strong"))), depth + 1));
            break;
        case MarkdownNodeType::emphasis:
            appendAll(result, inlines(node->firstChild(), with(marks, mark(QStringLiteral("em"))), depth + 1));
            break;
        case MarkdownNodeType::strikethrough:
            appendAll(result, inlines(node->firstChild(), with(marks, mark(QStringLiteral("strikethrough"))), depth + 1));
            break;
        case MarkdownNodeType::link: {
            // A refused address costs the link but not its words, which go on under the outer
            // marks.
            const std::optional<QString> address = acceptedAddress(*node);
            appendAll(result, inlines(node->firstChild(), address ? with(marks, linkMark(*address)) : marks, depth + 1));
            break;
        }
        // A kind not listed above stops the whole conversion, so content is not lost silently.
        default:
            fail(inlineNotConverted);
        }
    }
    return result;
}

QJsonArray blocks(std::optional<MarkdownNode> node, int depth);

QJsonObject codeBlock(const MarkdownNode& node)
{
    // The first word of the info string names the language; the rest is dropped.
    const QString info = node.fenceInfo();
    // For the info string "  python title=x" start stops at 2 and end at 8, giving "python".
    qsizetype start = 0;
    while (start < info.size() && info.at(start).isSpace())
        ++start;
    qsizetype end = start;
    while (end < info.size() && !info.at(end).isSpace())
        ++end;
    // The two indices meet when the info string is empty or all white space; the language is then
    // null, and render captions the block "Code".
    const QJsonValue language = start == end
        ? QJsonValue(QJsonValue::Null)
        : QJsonValue(unicodeText::leadingCharacters(info.mid(start, end - start), mostLanguageCharacters));
    QJsonObject block{{QStringLiteral("type"), QStringLiteral("code_block")},
                      {QStringLiteral("attrs"), QJsonObject{{QStringLiteral("language"), language}}}};
    const QString code = node.literal();
    // Empty code leaves the content member out altogether instead of storing an empty text node.
    if (!code.isEmpty())
        block.insert(QStringLiteral("content"),
                     QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), code}}});
    return block;
}

QJsonObject block(const MarkdownNode& node, int depth)
{
    // Containers raise the depth for their children: a top-level list is at 1, its item at 2, the
    // item's paragraph at 3 and that paragraph's text at 4. Each further nested list therefore
    // costs two levels.
    if (depth > deepestNesting)
        fail(nestedTooDeep);
    switch (node.type()) {
    case MarkdownNodeType::codeBlock:
        return codeBlock(node);
    case MarkdownNodeType::thematicBreak:
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("horizontal_rule")}};
    case MarkdownNodeType::htmlBlock:
        // Raw HTML is kept as the text it was written as, never as markup.
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("paragraph")},
                           {QStringLiteral("content"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                                              {QStringLiteral("text"), trimmedLineBreaks(node.literal())}}}}};
    case MarkdownNodeType::paragraph:
    case MarkdownNodeType::heading: {
        const bool heading = node.type() == MarkdownNodeType::heading;
        const std::optional<MarkdownNode> only = node.firstChild();
        // Anything beside the image, even a few words, makes next() non-null and sends the
        // paragraph through inlines. So does a refused address, in which case the description
        // stays as plain text.
        if (only && !only->next() && only->type() == MarkdownNodeType::image) {
            // A picture on a line of its own is a picture block; a heading's level goes with it.
            if (const std::optional<QString> address = acceptedAddress(*only))
                return imageBlock(*address, descriptionText(*only, depth + 1));
        }
        QJsonObject result{{QStringLiteral("type"), heading ? QStringLiteral("heading") : QStringLiteral("paragraph")},
                           {QStringLiteral("content"), inlines(node.firstChild(), QJsonArray(), depth + 1)}};
        if (heading)
            result.insert(QStringLiteral("attrs"), QJsonObject{{QStringLiteral("level"), node.headingLevel()}});
        return result;
    }
    case MarkdownNodeType::blockQuote:
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("blockquote")},
                           {QStringLiteral("content"), blocks(node.firstChild(), depth + 1)}};
    case MarkdownNodeType::item:
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("listItem")},
                           {QStringLiteral("content"), blocks(node.firstChild(), depth + 1)}};
    case MarkdownNodeType::list: {
        if (node.listType() == MarkdownListType::ordered) {
            // The same number goes under both names; render reads "start".
            const int start = node.listStart();
            return QJsonObject{{QStringLiteral("type"), QStringLiteral("orderedList")},
                               {QStringLiteral("attrs"), QJsonObject{{QStringLiteral("start"), start}, {QStringLiteral("order"), start}}},
                               {QStringLiteral("content"), blocks(node.firstChild(), depth + 1)}};
        }
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("bulletList")},
                           {QStringLiteral("content"), blocks(node.firstChild(), depth + 1)}};
    }
    default:
        fail(blockNotConverted);
    }
}

// Siblings share one depth, and the limit is tested in block for each of them. A container without
// children gives an empty array.
QJsonArray blocks(std::optional<MarkdownNode> node, int depth)
{
    QJsonArray result;
    for (; node; node = node->next())
        result.append(block(*node, depth));
    return result;
}

// Canonical JSON.

void writeString(QString& out, const QString& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\b': out += QLatin1String("\\b"); break;
        case u'\f': out += QLatin1String("\\f"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default:
            if (u < 0x20) {
                out += QLatin1String("\\u00");
                out += QLatin1Char(hex[u >> 4]);
                out += QLatin1Char(hex[u & 0xF]);
            } else {
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
}

void writeNumber(QString& out, const QJsonValue& value)
{
    // A whole number, however it was read, is written as its digits; anything else in the
    // shortest form that reads back as the same double.
    constexpr qint64 low = std::numeric_limits<qint64>::min();
    constexpr qint64 high = std::numeric_limits<qint64>::max();
    // toInteger returns its argument when the value is not a whole number in range, so low can
    // mean either "not whole" or the number itself. The second call, with another default, tells
    // them apart: 1.5 gives low and then high and is written as a double, while a real low gives
    // low twice.
    const qint64 integer = value.toInteger(low);
    if (integer != low || value.toInteger(high) == low) {
        out += QString::number(integer);
        return;
    }
    out += QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
}

// The members in ascending order of the code points of their keys' NFC forms; two keys with one
// NFC form keep the order of their own code points, so the order never depends on the object's
// storage. Each member is taken as the object's iteration gives it, never looked up again by its
// key: QJsonObject finds keys in an order of its own, in which some keys (an emoji beside a
// character from U+E000 up) are not found again.
std::vector<std::pair<QString, QJsonValue>> orderedMembers(const QJsonObject& object)
{
    struct Member {
        QString key;
        QJsonValue value;
        // Both sort keys are worked out once per member, not in each comparison. They hold code
        // points because UTF-16 units would put U+1F600, whose first unit is 0xD83D, before
        // U+E000.
        QList<uint> normal;
        QList<uint> own;
    };
    std::vector<Member> members;
    members.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it)
        members.push_back({it.key(), it.value(), it.key().normalized(QString::NormalizationForm_C).toUcs4(), it.key().toUcs4()});
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
        // The normal forms decide unless they are equal. "é" as U+00E9 and as "e" plus U+0301
        // share one, so their own code points decide, and the second goes first because 0x65 is
        // below 0xE9.
        if (a.normal != b.normal)
            return std::lexicographical_compare(a.normal.begin(), a.normal.end(), b.normal.begin(), b.normal.end());
        return std::lexicographical_compare(a.own.begin(), a.own.end(), b.own.begin(), b.own.end());
    });
    std::vector<std::pair<QString, QJsonValue>> result;
    result.reserve(members.size());
    for (Member& member : members)
        result.emplace_back(std::move(member.key), std::move(member.value));
    return result;
}

// Appends the value without any white space; objects are reordered, while arrays keep their order
// because it carries meaning.
void writeCanonical(QString& out, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        out += QLatin1Char('{');
        bool first = true;
        for (const auto& [key, member] : orderedMembers(object)) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            writeString(out, key);
            out += QLatin1Char(':');
            writeCanonical(out, member);
        }
        out += QLatin1Char('}');
        return;
    }
    case QJsonValue::Array: {
        out += QLatin1Char('[');
        bool first = true;
        for (const QJsonValue& element : value.toArray()) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            writeCanonical(out, element);
        }
        out += QLatin1Char(']');
        return;
    }
    case QJsonValue::String: writeString(out, value.toString()); return;
    case QJsonValue::Double: writeNumber(out, value); return;
    case QJsonValue::Bool: out += value.toBool() ? QLatin1String("true") : QLatin1String("false"); return;
    case QJsonValue::Null: out += QLatin1String("null"); return;
    // An undefined value has no JSON form and falls through to the throw.
    case QJsonValue::Undefined: break;
    }
    throw WorkspaceError(QStringLiteral("This value can’t be written as JSON."));
}

// HTML.

QString escaped(QString text)
{
    // The ampersand has to go first; done later, it would turn the "&lt;" made for "<" into
    // "&amp;lt;". Quotes are replaced too because the result also goes inside quoted attributes.
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    text.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    text.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    return text;
}

// Neither argument is escaped here, so inner has to be finished HTML.
QString element(const QString& name, const QString& inner)
{
    return QLatin1Char('<') + name + QLatin1Char('>') + inner + QStringLiteral("</") + name + QLatin1Char('>');
}

// An empty result means no element, and textHtml then leaves the text as it is. Links are handled
// there before this is asked.
QString markElement(const QString& type)
{
    if (type == u"strong" || type == u"em" || type == u"code")
        return type;
    if (type == u"strikethrough")
        return QStringLiteral("s");
    return {};
}

// An empty name tells render to put out the children without an element around them.
QString blockElement(const QString& type, const QJsonObject& attrs)
{
    if (type == u"doc")
        return QStringLiteral("article");
    if (type == u"paragraph")
        return QStringLiteral("p");
    if (type == u"heading") {
        const QJsonValue level = attrs.value(QStringLiteral("level"));
        // A missing, non-numeric or fractional level counts as 2; whole numbers are then held to 1
        // through 6, so 0 gives h1 and 9 gives h6.
        const qint64 n = level.isDouble() ? level.toInteger(2) : 2;
        return QStringLiteral("h") + QString::number(std::clamp<qint64>(n, 1, 6));
    }
    if (type == u"blockquote")
        return QStringLiteral("blockquote");
    if (type == u"bulletList")
        return QStringLiteral("ul");
    if (type == u"orderedList")
        return QStringLiteral("ol");
    if (type == u"listItem")
        return QStringLiteral("li");
    if (type == u"captionedImage")
        return QStringLiteral("figure");
    return {};
}

QString textHtml(const QJsonObject& node)
{
    // Escaping comes before the marks are applied, since afterwards it would also escape the tags
    // added below.
    QString html = escaped(node.value(QStringLiteral("text")).toString());
    for (const QJsonValue& value : node.value(QStringLiteral("marks")).toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject mark = value.toObject();
        const QString type = mark.value(QStringLiteral("type")).toString();
        if (type == u"link") {
            const QJsonValue attrs = mark.value(QStringLiteral("attrs"));
            const std::optional<QJsonObject> texts = attrs.isObject() ? std::optional(attrs.toObject()) : std::nullopt;
            // One member of attrs that is not a string, whichever it is, costs the link; the text
            // stays.
            bool allText = texts.has_value();
            if (texts)
                for (const QJsonValue& member : *texts)
                    allText = allText && member.isString();
            // allText is false when there was no attrs object, and testing it first keeps texts
            // from being dereferenced while empty.
            if (allText && texts->value(QStringLiteral("href")).isString())
                html = QStringLiteral("<a href=\"") + escaped(texts->value(QStringLiteral("href")).toString()) + QStringLiteral("\">")
                    + html + QStringLiteral("</a>");
            continue;
        }
        const QString name = markElement(type);
        if (!name.isEmpty())
            html = element(name, html);
    }
    return html;
}

} // namespace

QJsonObject parse(const QString& markdown)
{
    // The length is counted in UTF-16 units and the limit itself is allowed. A null character is
    // refused with the same sentence.
    if (markdown.size() > mostMarkdownUnits || markdown.contains(QChar(0)))
        fail(tooLong);
    // The text is bounded above, so all of it is read as Markdown.
    const MarkdownTree tree(markdown, MarkdownTree::Extent::whole);
    const std::optional<MarkdownNode> document = tree.document();
    if (!document)
        fail(notParsed);
    // Top-level blocks start at depth 1, from which both nesting limits are counted.
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("doc")},
                       {QStringLiteral("attrs"), QJsonObject{{QStringLiteral("schemaVersion"), QStringLiteral("v1")}}},
                       {QStringLiteral("content"), blocks(document->firstChild(), 1)}};
}

// Objects with the same members give the same text whatever order they were built in, so results
// can be compared as strings. String values are written unnormalised: two spellings of one
// accented letter stay different.
QString canonical(const QJsonValue& value)
{
    QString out;
    writeCanonical(out, value);
    return out;
}

QString render(const QJsonObject& node)
{
    const QJsonValue typeValue = node.value(QStringLiteral("type"));
    // A type that is missing or not a string becomes empty, matches nothing below, and leaves just
    // the rendered children.
    const QString type = typeValue.isString() ? typeValue.toString() : QString();
    const QJsonObject attrs = node.value(QStringLiteral("attrs")).toObject();
    if (type == u"text")
        return textHtml(node);
    QString inner;
    // Children are rendered before the node's own type is looked at, so an unknown type still
    // shows its content. Entries that are not objects are skipped.
    for (const QJsonValue& child : node.value(QStringLiteral("content")).toArray()) {
        if (child.isObject())
            inner += render(child.toObject());
    }
    if (type == u"hard_break")
        return QStringLiteral("<br>");
    if (type == u"horizontal_rule")
        return QStringLiteral("<hr>");
    if (type == u"code_block") {
        const QJsonValue language = attrs.value(QStringLiteral("language"));
        // The code in inner was already escaped by textHtml and must not be escaped again; the
        // language comes straight from the attributes and has to be.
        return QStringLiteral("<figure><figcaption>") + (language.isString() ? escaped(language.toString()) : QStringLiteral("Code"))
            + QStringLiteral("</figcaption><pre><code>") + inner + QStringLiteral("</code></pre></figure>");
    }
    // Without a string src the node falls through to blockElement, which has no name for it, and
    // leaves its children alone.
    if (type == u"image2" && attrs.value(QStringLiteral("src")).isString()) {
        // The picture is not embedded: the page links to it.
        const QString src = attrs.value(QStringLiteral("src")).toString();
        const QJsonValue alt = attrs.value(QStringLiteral("alt"));
        return QStringLiteral("<p><a href=\"") + escaped(src) + QStringLiteral("\">Image: ")
            + escaped(alt.isString() ? alt.toString() : src) + QStringLiteral("</a></p>");
    }
    const QString name = blockElement(type, attrs);
    if (name.isEmpty())
        return inner;
    if (type == u"orderedList") {
        const QJsonValue start = attrs.value(QStringLiteral("start"));
        constexpr qint64 none = std::numeric_limits<qint64>::min();
        const qint64 number = start.isDouble() ? start.toInteger(none) : none;
        // A start that is missing, not a number or fractional gives a plain list, as does 1,
        // HTML's default; 3 gives start="3". The number is filled in before inner is joined on, so
        // a "%1" in the writer's text is not replaced.
        if (number != none && number != 1)
            return QStringLiteral("<ol start=\"%1\">").arg(number) + inner + QStringLiteral("</ol>");
    }
    return element(name, inner);
}

ImportedMarkdown importMarkdown(QString text, const QString& filename)
{
    // Done first, so the search for the first line's end meets a bare line feed and the title has
    // no carriage return at its end.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A byte order mark left in front would keep the "# " test from matching.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    const QString firstLine = end < 0 ? text : text.left(end);
    // Just an unindented level-one heading counts: "## " and "#" without a space do not match.
    if (firstLine.startsWith(QLatin1String("# "))) {
        const QString title = firstLine.mid(2).trimmed();
        // A heading with no words falls through to the last return, which keeps the heading line
        // in the body and uses the file name as title.
        if (!title.isEmpty()) {
            if (end < 0)
                return {title, QString()};
            // For "# Hello\n\nText" end is 7, so the search starts at 8, passes the second break
            // and cuts the body at 9, giving "Text".
            qsizetype start = end + 1;
            while (start < text.size() && isLineBreak(text.at(start)))
                ++start;
            return {title, text.mid(start)};
        }
    }
    return {filename, text};
}

WorkspaceRecord localCopy(const WorkspaceRecord& source, const QDateTime& now)
{
    WorkspaceRecord copy = WorkspaceRecord::newRecord(QString(RecordKind::newsletter), source.projectID(), now);
    const QString suffix = QStringLiteral(" (copy)");
    // The suffix takes 7 units, which leaves 293 for the title, counted in UTF-16 units; a title
    // of up to that length is kept whole.
    const qsizetype room = 300 - suffix.size();
    const QString title = source.title();
    // The longest run of whole characters that fits; a character crossing the mark goes whole.
    qsizetype kept = title.size();
    if (kept > room) {
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, title);
        kept = 0;
        // toNextBoundary gives -1 past the end, which also stops the loop. With a two-unit emoji
        // at positions 292 and 293 the boundaries are 292 and 294, so 292 units are kept and the
        // emoji goes whole.
        for (qsizetype at = characters.toNextBoundary(); at > 0 && at <= room; at = characters.toNextBoundary())
            kept = at;
    }
    copy.setText(QString(RecordField::title), title.left(kept) + suffix);
    // Anything outside this list is not taken from the source, so its scheduling and publishing
    // state stays behind. A listed field the source lacks is left as newRecord made it.
    for (QLatin1StringView key : {RecordField::subtitle, RecordField::body, RecordField::audience, RecordField::sendEmail,
                                  RecordField::coverImage}) {
        if (source.fields.contains(key))
            copy.fields.insert(key, source.fields.value(key));
    }
    return copy;
}

QJsonObject withLeadingCover(QJsonObject document, const QString& url, const QString& title)
{
    QJsonArray content;
    for (const QJsonValue& value : document.value(QStringLiteral("content")).toArray()) {
        // Entries that are not objects are dropped, so the first element examined below is the
        // first real block.
        if (value.isObject())
            content.append(value);
    }
    if (!content.isEmpty()) {
        const QJsonObject first = content.first().toObject();
        const QJsonValue inner = first.value(QStringLiteral("content"));
        if (first.value(QStringLiteral("type")).toString() == u"captionedImage" && inner.isArray()
            && !inner.toArray().isEmpty()) {
            const QJsonValue attrs = inner.toArray().first().toObject().value(QStringLiteral("attrs"));
            const QJsonValue src = attrs.toObject().value(QStringLiteral("src"));
            // The cover is there already, so the document goes back untouched; a second call with
            // the same address adds no second picture. The address is compared exactly, and the
            // description plays no part.
            if (attrs.isObject() && src.isString() && src.toString() == url)
                return document;
        }
    }
    // With no content, or another block in front, the cover becomes the first block and the
    // filtered blocks follow in their order.
    content.prepend(imageBlock(url, QStringLiteral("Cover for ") + title));
    document.insert(QStringLiteral("content"), content);
    return document;
}

} // namespace quillmere::newsletters::NewsletterDocument
