#pragma once
// The newsletter block document: a newsletter's Markdown turned into the tree of JSON blocks the
// newsletter service's editor stores (paragraphs, headings, quotes, lists, code, rules and
// captioned images, with strong, em, strikethrough, code and link marks on their text), read
// through the one Markdown tree walker. Beside it, the two writers of such a tree: the canonical
// JSON text (keys in code point order after NFC, no whitespace), which is the draft body sent to
// the service and the input of every JSON fingerprint, and an HTML fragment for export. And the
// small operations around a newsletter's text: importing a Markdown file, a local copy of a
// newsletter, and the cover put in front of a document.
//
// Stateless and synchronous: nothing here reads the workspace, a file or the network. Parsing is
// all or nothing: a document, or a WorkspaceError carrying the one sentence to show.

#include "workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace quillmere::newsletters::NewsletterDocument {

// The longest Markdown parsed, in UTF-16 code units.
inline constexpr qsizetype mostMarkdownUnits = 200'000;
// The deepest nesting converted; blocks and inline elements share one counter, top-level blocks
// being at depth 1.
inline constexpr int deepestNesting = 32;
// The most characters (grapheme clusters) of a code block's language.
inline constexpr qsizetype mostLanguageCharacters = 50;

// The sentences a parse fails with.
inline constexpr char16_t tooLong[] = u"Use Markdown with up to 200,000 characters.";
inline constexpr char16_t notParsed[] = u"This Markdown could not be parsed.";
inline constexpr char16_t nestedTooDeep[] = u"Simplify the newsletter’s nested Markdown.";
inline constexpr char16_t formattingTooDeep[] = u"Simplify the newsletter’s nested formatting.";
inline constexpr char16_t blockNotConverted[] = u"A Markdown block could not be converted. Check the newsletter source.";
inline constexpr char16_t inlineNotConverted[] = u"A Markdown formatting element could not be converted.";

// The document of the Markdown: {"type": "doc", "attrs": {"schemaVersion": "v1"}, "content":
// [blocks]}. Integers stay integers and an absent alternative text is null. Throws WorkspaceError
// with one of the sentences above.
QJsonObject parse(const QString& markdown);

// The canonical JSON text of any value: object keys ascending by the code points of their NFC
// form, no whitespace outside strings, strings with only the quote, the backslash and the
// characters below U+0020 escaped (lower-case \u00xx), "/" and every other character as itself.
// Whole numbers are written as integers. Throws WorkspaceError only for an undefined value.
QString canonical(const QJsonValue& value);

// One node (the root gives one `article` element) as HTML without whitespace of its own; every
// text and attribute escaped, images shown as links to their address. Never fails.
QString render(const QJsonObject& node);

struct ImportedMarkdown {
    QString title;
    QString body;
    bool operator==(const ImportedMarkdown&) const = default;
};

// An imported file's text split into a title and a body: a first line "# Title" gives the title
// and the rest without its leading blank lines; otherwise `filename` is the title and the whole
// text the body. CR LF pairs become LF and one leading U+FEFF goes. Never fails.
ImportedMarkdown importMarkdown(QString text, const QString& filename);

// A new, unstored newsletter in the source's project, titled after the source with " (copy)" (at
// most 300 UTF-16 units, whole characters only), with the source's subtitle, body, audience, email
// choice and cover, and nothing of its sending state. Never fails.
WorkspaceRecord localCopy(const WorkspaceRecord& source, const QDateTime& now);

// The document with a captioned image of `url` (alternative text "Cover for " and the title) as
// its first block, unless that cover is already first. Never fails.
QJsonObject withLeadingCover(QJsonObject document, const QString& url, const QString& title);

} // namespace quillmere::newsletters::NewsletterDocument
