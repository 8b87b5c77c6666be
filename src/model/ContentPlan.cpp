#include "model/ContentPlan.h"

#include "base/UnicodeText.h"

#include <QRegularExpression>
#include <QStringDecoder>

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

namespace {

// Whether `c` joins the character before it into one user-perceived character: grapheme
// extenders, joiners and spacing marks (a few spacing marks of Myanmar and nearby scripts
// stand alone). Qt's own grapheme finder misses spacing marks and is thrown off by Thai.
bool joinsPrevious(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
        return true;
    case QChar::Mark_SpacingCombining:
        return !(c == 0x102B || c == 0x102C || c == 0x1038 || (c >= 0x1062 && c <= 0x1064)
                 || (c >= 0x1067 && c <= 0x106D) || c == 0x1083 || (c >= 0x1087 && c <= 0x108C) || c == 0x108F
                 || (c >= 0x109A && c <= 0x109C) || c == 0x1A61 || c == 0x1A63 || c == 0x1A64 || c == 0xAA7B
                 || c == 0xAA7D || c == 0x11720 || c == 0x11721);
    default:
        return c == 0x200C || c == 0x200D || c == 0x0E33 || c == 0x0EB3 || c == 0xFF9E || c == 0xFF9F
            || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
    }
}

// Whether `c` joins the character after it (the prepended concatenation marks).
bool joinsNext(char32_t c)
{
    return (c >= 0x0600 && c <= 0x0605) || c == 0x06DD || c == 0x070F || c == 0x0890 || c == 0x0891 || c == 0x08E2
        || c == 0x0D4E || c == 0x110BD || c == 0x110CD || c == 0x111C2 || c == 0x111C3 || c == 0x1193F
        || c == 0x11941 || c == 0x11A3A || (c >= 0x11A84 && c <= 0x11A89) || c == 0x11D46 || c == 0x11F02;
}

} // namespace

QString filename(const QString& reference)
{
    const QList<uint> scalars = unicodeText::wellFormed(reference.toUpper()).toUcs4();
    QString kept;
    // A whole user-perceived character is kept only when it is one ASCII letter, digit or
    // hyphen, so "E" with a combining accent goes as a unit, like a precomposed "É".
    for (qsizetype i = 0; i < scalars.size(); ++i) {
        const char32_t c = scalars.at(i);
        const bool wanted = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-';
        if (wanted && !(i > 0 && joinsNext(scalars.at(i - 1)))
            && !(i + 1 < scalars.size() && joinsPrevious(scalars.at(i + 1))))
            kept.append(QChar(c));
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
