#include "schedule_model/ContentPlan.h"

#include "schedule_model/UnicodeText.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace quillmere {

namespace ContentPlan {

void validate(const QString& markdown)
{
    if (markdown.size() > limit || markdown.contains(QChar(0)))
        throw ContentPlanError::invalid();
}

QString decode(const QByteArray& data)
{
    if (data.size() > fileByteLimit)
        throw ContentPlanError::invalid();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        throw ContentPlanError::invalid();
    validate(text);
    return text;
}

QString filename(const QString& reference)
{
    const QString upper = reference.toUpper();
    QString kept;
    // A whole user-perceived character is kept only when it is one ASCII letter, digit or
    // hyphen, so "E" with a combining accent goes as a unit, like a precomposed "É".
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, upper);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        if (end - start == 1) {
            const char16_t c = upper.at(start).unicode();
            if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-')
                kept.append(QChar(c));
        }
        start = end;
    }
    if (kept.isEmpty())
        kept = QStringLiteral("CONTENT");
    return kept.left(80) + QStringLiteral("-plan.md");
}

bool requested(const QString& text)
{
    // ICU's \b and \s, spelled out for PCRE2: word characters are Alphabetic, marks, decimal
    // digits, connector punctuation and the two joiners; white space is White_Space. ICU's
    // \b looks through combining and format characters: there is no boundary just before
    // one, and the character before a position is the last one that is neither. Consuming
    // that character (or the start) stands in for the look-behind PCRE2 cannot do.
    static const QRegularExpression pattern(QStringLiteral(
        "(?i)(?:^|[^\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}\\p{Gr_Ext}\\p{Cf}])"
        "[\\p{Gr_Ext}\\p{Cf}]*"
        "(?:with|include|including|add)[\\t\\n\\x{0B}\\f\\r\\x{85}\\p{Z}]+"
        "(?:a[\\t\\n\\x{0B}\\f\\r\\x{85}\\p{Z}]+)?plan"
        "(?![\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}\\p{Gr_Ext}\\p{Cf}])"));
    return pattern.match(unicodeText::wellFormed(text)).hasMatch();
}

QString starter(const QString& title)
{
    return QStringLiteral("# ") + title
        + QStringLiteral("\n\n## Goal\n\n\n## Steps\n\n- [ ] Develop the angle.\n- [ ] Write the draft.\n"
                         "- [ ] Review and verify.\n");
}

} // namespace ContentPlan

} // namespace quillmere
