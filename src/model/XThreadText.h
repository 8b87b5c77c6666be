#pragma once
// How one stored X text becomes posts, and how X weighs a post. The desktop and the phone
// apply these same rules, so every caller goes through here.

#include "base/RawValues.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace quillmere {

// The three X formats a draft can have; the raw value is what a draft stores in `format`.
enum class XPostStyle { post, followup, thread };

inline constexpr std::array<XPostStyle, 3> allXPostStyles{XPostStyle::post, XPostStyle::followup,
                                                          XPostStyle::thread};

// Exactly "post", "followup" or "thread" (case-sensitive); anything else gives nothing.
template <> struct RawValueTable<XPostStyle> {
    static constexpr RawValue<XPostStyle> values[]{
        {XPostStyle::post, u"post"}, {XPostStyle::followup, u"followup"}, {XPostStyle::thread, u"thread"}};
};
inline QString id(XPostStyle style) { return rawValue(style); }
// The name shown in format pickers.
QString title(XPostStyle style);
// The sentence a writing model is given for the format.
QString instructions(XPostStyle style);

namespace XThreadText {

// Written between two posts when posts are joined into one text.
inline const QString separator = QStringLiteral("\n\n<!-- quillmere:x-reply -->\n\n");
// The most posts one text may hold.
inline constexpr int limit = 25;
// The largest weight of any post except the opening one of a multi-post text.
inline constexpr int postWeightLimit = 280;
// What every link weighs, whatever its length.
inline constexpr int linkWeight = 23;

// The raw parts of a text: untrimmed, empty ones included.
QStringList parts(const QString& text);
// The posts of a text: the parts trimmed, empty ones dropped.
QStringList posts(const QString& text);
// The text as a person reads it, on a card, in a copy or an export: each reply marker line, with
// the blank lines around it, becomes one blank line between the posts. Text without a marker line is
// returned unchanged.
QString readable(const QString& text);
// The characters a writer counts in the text (grapheme clusters, untrimmed): the words of every
// post, without the reply marker lines between them. Text without a marker line counts whole.
qsizetype characters(const QString& text);
// The text without white space and line breaks at either end.
QString singlePost(const QString& text);
// Whether the text is acceptable as one post on its own.
bool validSinglePost(const QString& text);
// The weighted length of one post, as X counts it.
int weight(const QString& post);
// Whether the text is an acceptable post with reply or thread. `format` is a raw style value;
// the opening post may weigh up to `openingLimit` (280, or 25,000 for a long post).
bool valid(const QString& text, const QString& format, int openingLimit);

} // namespace XThreadText

// A post split from its trailing X article marker ("[[X article: ABC-001]]"), which the
// publisher later replaces by the article's link.
struct XReplyArticle {
    static inline const QString prefix = QStringLiteral("[[X article: ");

    QString copy;
    std::optional<QString> reference;

    explicit XReplyArticle(const QString& post);

    // The text with a marker for `reference` appended (on its own line when the text is not
    // empty); the text unchanged when there is no reference.
    static QString attach(const std::optional<QString>& reference, const QString& text);

    bool operator==(const XReplyArticle&) const = default;
};

} // namespace quillmere
