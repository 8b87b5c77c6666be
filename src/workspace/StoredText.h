#pragma once
// What a search of the stored texts can find as written.

#include <QString>

#include <algorithm>

namespace quillmere {

// Whether a stored record's text holds the word exactly as written wherever a field holds it:
// printable ASCII with no quote, backslash or slash, which the record writer never escapes. Any
// other word may be stored escaped, and a search of the stored texts could miss it.
inline bool storedAsWritten(const QString& word)
{
    return !word.isEmpty() && std::all_of(word.cbegin(), word.cend(), [](QChar c) {
        return c.unicode() > 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\' && c != u'/';
    });
}

} // namespace quillmere
