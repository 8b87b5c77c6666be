#pragma once
// Text helpers that give Qt strings the meaning the shared model's rules are written in.

#include <QString>

namespace quillmere::unicodeText {

// The text with every lone surrogate replaced by U+FFFD. PCRE2 refuses to match inside
// ill-formed UTF-16 at all, which would silently switch a rule off.
QString wellFormed(const QString& text);

// A form in which two texts are equal exactly when they are canonically equivalent
// (a precomposed "é" and "e" with a combining accent compare equal).
QString canonical(const QString& text);
bool canonicallyEqual(const QString& a, const QString& b);

// The first `count` characters as a reader sees them (grapheme clusters): a cut never separates
// an accent from its letter or splits an emoji sequence.
QString leadingCharacters(const QString& text, qsizetype count);

// The first `count` UTF-16 code units; a surrogate pair the cut splits becomes one U+FFFD.
QString leadingCodeUnits(const QString& text, qsizetype count);

// How many characters a reader sees (grapheme clusters). Plain ASCII text, the usual case, is
// counted without the full segmentation: each character is one, and a CR LF pair is one.
qsizetype graphemeCount(QStringView text);

} // namespace quillmere::unicodeText
