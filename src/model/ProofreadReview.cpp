#include "model/ProofreadReview.h"

#include "base/UnicodeText.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>

namespace quillmere {

namespace {

using proofreading::TextRange;

// Characters of the categories Zs, Zl and Zp, the tab, U+000A to U+000D and U+0085: exactly
// what QChar::isSpace answers, so QString::trimmed() trims white space and line breaks.
bool blank(const QString& text) { return text.trimmed().isEmpty(); }

// White space alone (category Zs and the tab), no line breaks.
bool whiteSpaceOnly(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

QStringView trimWhiteSpace(QStringView line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && whiteSpaceOnly(line[start]))
        ++start;
    while (end > start && whiteSpaceOnly(line[end - 1]))
        --end;
    return line.mid(start, end - start);
}

bool lineBreak(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool containsLineBreak(const QString& text)
{
    const QList<uint> points = text.toUcs4();
    return std::any_of(points.cbegin(), points.cend(), [](uint c) { return lineBreak(c); });
}

// The first code point of a character that starts at `position`.
char32_t firstCodePoint(const QString& text, qsizetype position)
{
    const QChar high = text.at(position);
    if (high.isHighSurrogate() && position + 1 < text.size() && text.at(position + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(high, text.at(position + 1));
    return high.unicode();
}

// The inline pattern: a code span on one line, a bare web address, a link or image target, a tag.
// With Unicode properties on, \s is Unicode white space as in the original dialect.
const QRegularExpression& inlinePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("`[^`\\r\\n]+`|https?://[^\\s<>]+|\\]\\([^\\r\\n]*?\\)|<[^>\\r\\n]+>"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The line-start pattern: indentation and the first heading, list, task or quote marker of a line.
// "^" starts a line after any line terminator (CR, LF, CR LF, VT, FF, NEL, LS, PS).
const QRegularExpression& lineStartPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(*ANY)(?m)^[ \\t]*(?:#{1,6}[ \\t]+|(?:[-*+]|\\d+[.)])[ \\t]+(?:\\[[ xX]\\][ \\t]*)?|>[ \\t]*)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

void addMatches(const QRegularExpression& pattern, const QString& text, QList<TextRange>& ranges)
{
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.capturedLength() > 0)
            ranges.append({match.capturedStart(), match.capturedLength()});
    }
}

// The run of `mark` at the start of `line`.
qsizetype runLength(QStringView line, QChar mark)
{
    qsizetype count = 0;
    while (count < line.size() && line[count] == mark)
        ++count;
    return count;
}

// Fenced blocks and indented code lines, by a scan of the lines split at line feeds. A carriage
// return ending a line belongs to its line break, so "```\r\n" opens and closes fences too.
void addCodeBlocks(const QString& text, QList<TextRange>& ranges)
{
    // The open fence, when `open`: its opening line's offset, run length and character.
    struct Fence {
        bool open = false;
        qsizetype offset = 0;
        qsizetype run = 0;
        QChar mark;
    } fence;
    qsizetype offset = 0;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        QStringView content = line;
        if (content.endsWith(QLatin1Char('\r')))
            content.chop(1);
        const QStringView trimmed = trimWhiteSpace(content);
        const bool indented = line.startsWith(QLatin1String("    ")) || line.startsWith(QLatin1Char('\t'));
        if (fence.open) {
            const qsizetype run = runLength(trimmed, fence.mark);
            if (run >= fence.run && trimWhiteSpace(trimmed.mid(run)).isEmpty()) {
                ranges.append({fence.offset, offset + line.size() - fence.offset});
                fence.open = false;
            }
        } else if (!trimmed.isEmpty() && (trimmed[0] == QLatin1Char('`') || trimmed[0] == QLatin1Char('~'))) {
            const qsizetype run = runLength(trimmed, trimmed[0]);
            if (run >= 3)
                fence = Fence{true, offset, run, trimmed[0]};
        } else if (indented) {
            ranges.append({offset, line.size()});
        }
        offset += line.size() + 1;
    }
    if (fence.open)
        ranges.append({fence.offset, text.size() - fence.offset});
}

// The characters of Markdown syntax an edit may not add, remove or reorder, in their order.
QString syntax(const QString& text)
{
    static const QString marks = QStringLiteral("`*_#[]<>~|\\");
    QString signature;
    for (const QChar c : text) {
        if (marks.contains(c))
            signature.append(c);
    }
    return signature;
}

struct AcceptedEdit {
    TextRange range;
    ProofreadEdit edit;
};

// Judges one suggestion for the excerpt that starts `offset` units into the field. Accepted
// edits are appended; true when the suggestion counts as skipped.
bool judge(const ProofreadEdit& edit, const QString& excerpt, qsizetype offset, const QList<TextRange>& protectedRanges,
           QList<AcceptedEdit>& accepted)
{
    if (unicodeText::canonicallyEqual(edit.original, edit.replacement))
        return false;
    if (blank(edit.original))
        return true;
    const qsizetype found = excerpt.indexOf(edit.original, 0, Qt::CaseSensitive);
    if (found < 0)
        return true;
    if (edit.original.size() > proofreading::editLimit || edit.replacement.size() > proofreading::editLimit)
        return true;
    if (containsLineBreak(edit.original) || containsLineBreak(edit.replacement))
        return true;
    if (edit.replacement.contains(QChar(u'\0')))
        return true;
    if (excerpt.lastIndexOf(edit.original, -1, Qt::CaseSensitive) != found)
        return true;
    if (!proofreading::protectedRanges(edit.replacement).isEmpty())
        return true;
    if (syntax(edit.original) != syntax(edit.replacement))
        return true;
    const TextRange range{offset + found, edit.original.size()};
    auto overlapping = [&range](const TextRange& other) { return range.overlaps(other); };
    if (std::any_of(protectedRanges.cbegin(), protectedRanges.cend(), overlapping))
        return true;
    if (std::any_of(accepted.cbegin(), accepted.cend(), [&](const AcceptedEdit& kept) { return overlapping(kept.range); }))
        return true;
    accepted.append({range, edit});
    return false;
}

void throwIfCancelled(const CancellationToken& cancellation)
{
    if (cancellation.isCancelled())
        throw ProofreadingCancelled();
}

QString stringMember(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = object.value(name);
    if (!value.isString())
        throw ProofreadingSuggestionError(
            QStringLiteral("A proofreading suggestion has no text for “%1”. Try again.").arg(name));
    return value.toString();
}

} // namespace

bool ProofreadDocument::hasText() const { return !blank(title) || !blank(subtitle) || !blank(body); }

bool ProofreadDocument::operator==(const ProofreadDocument& other) const
{
    return unicodeText::canonicallyEqual(title, other.title) && unicodeText::canonicallyEqual(subtitle, other.subtitle)
        && unicodeText::canonicallyEqual(body, other.body);
}

ProofreadEdit ProofreadEdit::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw ProofreadingSuggestionError(QStringLiteral("A proofreading suggestion isn’t readable. Try again."));
    const QJsonObject object = value.toObject();
    return {stringMember(object, QStringLiteral("original")), stringMember(object, QStringLiteral("replacement")),
            stringMember(object, QStringLiteral("reason"))};
}

QList<ProofreadEdit> ProofreadEdit::listFromJson(const QJsonArray& values)
{
    QList<ProofreadEdit> edits;
    edits.reserve(values.size());
    for (const QJsonValue& value : values)
        edits.append(fromJson(value));
    return edits;
}

bool ProofreadEdit::operator==(const ProofreadEdit& other) const
{
    return unicodeText::canonicallyEqual(original, other.original)
        && unicodeText::canonicallyEqual(replacement, other.replacement)
        && unicodeText::canonicallyEqual(reason, other.reason);
}

ProofreadingCancelled::ProofreadingCancelled()
    : Error(QStringLiteral("Proofreading was cancelled. Nothing changed."))
{
}

namespace proofreading {

QList<TextRange> protectedRanges(const QString& text)
{
    // PCRE2 matches nothing in ill-formed UTF-16; the repaired text has the same length.
    const QString wellFormed = unicodeText::wellFormed(text);
    QList<TextRange> ranges;
    addMatches(inlinePattern(), wellFormed, ranges);
    addMatches(lineStartPattern(), wellFormed, ranges);
    addCodeBlocks(text, ranges);
    return ranges;
}

QStringList excerpts(const QString& text, int limit)
{
    limit = std::max(limit, 1);
    QStringList result;
    if (text.isEmpty())
        return result;
    // The start of every character (grapheme cluster) and the end of the text.
    QList<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0 && at < text.size(); at = finder.toNextBoundary())
        bounds.append(at);
    bounds.append(text.size());
    const qsizetype characters = bounds.size() - 1;

    qsizetype start = 0;
    while (start < characters) {
        const qsizetype windowEnd = std::min(start + limit, characters);
        if (windowEnd == characters) {
            result.append(text.mid(bounds[start]));
            break;
        }
        // Backwards through the window's second half: after a line break, else after white space.
        auto lastAfter = [&](auto matches) -> std::optional<qsizetype> {
            for (qsizetype index = windowEnd - 1; index >= start + limit / 2; --index) {
                if (matches(firstCodePoint(text, bounds[index])))
                    return index + 1;
            }
            return std::nullopt;
        };
        std::optional<qsizetype> cut = lastAfter([](char32_t c) { return lineBreak(c); });
        if (!cut)
            cut = lastAfter([](char32_t c) { return QChar::isSpace(c); });
        const qsizetype end = cut.value_or(windowEnd);
        result.append(text.mid(bounds[start], bounds[end] - bounds[start]));
        start = end;
    }
    return result;
}

} // namespace proofreading

QCoro::Task<ProofreadReview> ProofreadReview::check(ProofreadDocument document, int chunkSize, Proofreader proofreader,
                                                    CancellationToken cancellation)
{
    ProofreadDocument corrected = document;
    QList<ProofreadEdit> kept;
    int skipped = 0;
    for (QString ProofreadDocument::*field : {&ProofreadDocument::title, &ProofreadDocument::subtitle, &ProofreadDocument::body}) {
        const QString text = document.*field;
        if (blank(text))
            continue;
        const QList<TextRange> guarded = proofreading::protectedRanges(text);
        QList<AcceptedEdit> accepted;
        qsizetype offset = 0;
        for (const QString& excerpt : proofreading::excerpts(text, chunkSize)) {
            throwIfCancelled(cancellation);
            if (!blank(excerpt)) {
                const QList<ProofreadEdit> suggestions = co_await proofreader(excerpt);
                for (const ProofreadEdit& suggestion : suggestions) {
                    if (judge(suggestion, excerpt, offset, guarded, accepted))
                        ++skipped;
                }
            }
            offset += excerpt.size();
        }
        // From the end, so the ranges still to be replaced stay where they were.
        std::sort(accepted.begin(), accepted.end(),
                  [](const AcceptedEdit& a, const AcceptedEdit& b) { return a.range.location > b.range.location; });
        QString result = text;
        for (const AcceptedEdit& edit : accepted)
            result.replace(edit.range.location, edit.range.length, edit.edit.replacement);
        corrected.*field = result;
        for (auto edit = accepted.crbegin(); edit != accepted.crend(); ++edit)
            kept.append(edit->edit);
    }
    throwIfCancelled(cancellation);
    co_return ProofreadReview{std::move(document), std::move(corrected), std::move(kept), skipped};
}

} // namespace quillmere
