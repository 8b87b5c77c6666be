#pragma once
// The one sentence a control says when the work behind it comes in a later build: the same words
// wherever it is shown, so a writer learns them once.

#include <QString>

namespace quillmere {

inline const QString notBuiltYetSentence = QStringLiteral("This is not available in this build yet.");

} // namespace quillmere
