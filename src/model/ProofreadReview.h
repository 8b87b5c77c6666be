#pragma once
// The gate between a language model's proofreading suggestions and the writer's text. A document's
// fields are cut into excerpts of bounded size, each excerpt goes to a proofreader the caller
// supplies, and only suggestions that can be located exactly once and that leave code, addresses,
// link targets, tags, line-start Markdown markers and Markdown syntax characters untouched are kept;
// the rest are counted as skipped. The review holds the document as given, the corrected document
// and the kept edits. Nothing here stores or shows anything, and the caller's text is never changed.

#include "base/CancellationToken.h"
#include "base/Error.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>

namespace quillmere {

// The text to proofread; editors without a title or subtitle pass empty strings.
struct ProofreadDocument {
    QString title;
    QString subtitle;
    QString body;

    // Some field holds more than white space and line breaks.
    bool hasText() const;
    // Field by field, canonically equivalent texts count as equal.
    bool operator==(const ProofreadDocument& other) const;
};

// One suggested correction: the exact text to find, what to put in its place (empty deletes it) and
// a short reason for the writer.
struct ProofreadEdit {
    QString original;
    QString replacement;
    QString reason;

    // From a JSON object whose "original", "replacement" and "reason" are all strings (further
    // members are ignored); throws ProofreadingSuggestionError otherwise.
    static ProofreadEdit fromJson(const QJsonValue& value);
    // Every element, in order; the first unreadable one fails the whole list.
    static QList<ProofreadEdit> listFromJson(const QJsonArray& values);
    // Canonically equivalent texts count as equal.
    bool operator==(const ProofreadEdit& other) const;
};

// A suggestion that is not an object of three strings.
class ProofreadingSuggestionError : public Error {
public:
    using Error::Error;
};

// A check whose task was cancelled: no review comes of it.
class ProofreadingCancelled : public Error {
public:
    ProofreadingCancelled();
};

struct ProofreadReview {
    // The document exactly as it was checked; an editor compares it with its text before applying.
    ProofreadDocument original;
    // The document with every kept edit applied.
    ProofreadDocument corrected;
    // Title's first, then subtitle's, then body's; within a field in text order.
    QList<ProofreadEdit> edits;
    // Suggestions dropped by the acceptance rules (one with equal sides is dropped uncounted).
    int skipped = 0;

    // Proposes corrections for one excerpt; may throw, and sees the excerpt exactly as cut.
    using Proofreader = std::function<QCoro::Task<QList<ProofreadEdit>>(QString excerpt)>;

    // Proofreads the non-blank fields excerpt by excerpt (at most `chunkSize` characters each,
    // values below 1 act as 1), one proofreader call after another. A proofreader's error ends the
    // check with that error; cancellation, tested before every excerpt and before returning,
    // throws ProofreadingCancelled.
    static QCoro::Task<ProofreadReview> check(ProofreadDocument document, int chunkSize, Proofreader proofreader,
                                              CancellationToken cancellation = {});
};

namespace proofreading {

// The longest original or replacement an edit may have, in UTF-16 code units.
inline constexpr qsizetype editLimit = 300;

// A UTF-16 range of a field.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    // Ranges that only touch do not overlap.
    bool overlaps(const TextRange& other) const { return location < other.end() && other.location < end(); }
    bool operator==(const TextRange&) const = default;
};

// What edits may not touch: code spans, bare web addresses, link targets and tags; the indentation
// and first marker of a heading, list item, task or quote line; fenced code blocks (an unclosed
// fence runs to the end) and lines indented as code.
QList<TextRange> protectedRanges(const QString& text);
// The text cut into excerpts of at most `limit` characters, each but the last cut just after a line
// break (else white space) in the second half of its window; joined, they give the text back.
QStringList excerpts(const QString& text, int limit);

} // namespace proofreading

} // namespace quillmere
