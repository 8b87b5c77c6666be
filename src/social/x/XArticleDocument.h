#pragma once
// The X article document: an article's Markdown turned into the payload X's article API takes, a
// title and a "content_state" of ordered text blocks, each with its style ranges and entity ranges,
// and one list of entities (links, dividers, code). Markdown is read through cmark-gfm's syntax
// tree on the one Markdown tree walker; every offset and length counts UTF-16 code units of the
// block's text. A block X articles cannot express is refused with one sentence rather than dropped.
// A pure function: it reads no workspace state and touches no file or network.

#include <QJsonObject>
#include <QString>

namespace quillmere::social::x_article_document {

// The longest title, in UTF-16 code units.
inline constexpr qsizetype mostTitleUnits = 300;
// The deepest block nesting converted; the document itself is at depth 0.
inline constexpr int deepestNesting = 31;
// The text of an image block whose alternative text is missing or blank.
inline constexpr char16_t imageFallbackText[] = u"View image";

// {"title": title as given, "content_state": {"blocks": [...], "entities": [...]}}. Throws
// WorkspaceError with the sentence to show when the title or text is empty, the title is too long,
// the nesting is too deep, a block cannot be expressed, or nothing is left to publish.
QJsonObject payload(const QString& title, const QString& markdown);

} // namespace quillmere::social::x_article_document
