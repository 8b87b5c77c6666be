/*
 * Repairs, compares, counts and cuts UTF-16 text with regard to surrogate pairs and graphemes.
 * canonicallyEqual compares through canonical, which first repairs its input with wellFormed.
 */
#include "base/UnicodeText.h"

#include <QTextBoundaryFinder>

namespace quillmere::unicodeText {

QString wellFormed(const QString& text)
{
    if (QStringView(text).isValidUtf16())
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A proper pair is copied whole and the index skips its second half; a surrogate reaching
        // the next branch has no partner.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            out.append(c).append(text.at(++i));
        else if (c.isSurrogate())
            out.append(QChar(QChar::ReplacementCharacter));
        else
            out.append(c);
    }
    return out;
}

// Decomposing makes a precomposed é equal to an e followed by a combining acute accent.
QString canonical(const QString& text) { return wellFormed(text).normalized(QString::NormalizationForm_D); }

bool canonicallyEqual(const QString& a, const QString& b) { return a == b || canonical(a) == canonical(b); }

QString leadingCharacters(const QString& text, qsizetype count)
{
    if (count <= 0)
        return QString();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end >= 0; end = graphemes.toNextBoundary()) {
        if (++taken == count)
            return text.left(end);
    }
    return text;
}

qsizetype graphemeCount(QStringView text)
{
    // In ASCII text only CR LF joins two units into one grapheme, so "a\r\nb" counts 4 - 1 = 3
    // without the slower boundary finder.
    qsizetype pairs = 0;
    bool ascii = true;
    const char16_t* units = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (units[i] >= 0x80) {
            ascii = false;
            break;
        }
        if (units[i] == u'\n' && i > 0 && units[i - 1] == u'\r')
            ++pairs;
    }
    if (ascii)
        return text.size() - pairs;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    qsizetype count = 0;
    while (graphemes.toNextBoundary() > 0)
        ++count;
    return count;
}

QString leadingCodeUnits(const QString& text, qsizetype count)
{
    if (text.size() <= count)
        return text;
    QString cut = text.left(count);
    // Cutting between the halves of a pair leaves a lone high surrogate; replacing it keeps the
    // length at count.
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.back() = QChar(QChar::ReplacementCharacter);
    return cut;
}

} // namespace quillmere::unicodeText
