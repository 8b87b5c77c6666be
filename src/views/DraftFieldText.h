#pragma once
// The small texts of every draft editor: the placeholder prompt in the muted colour, the field
// caption above a field, and the body field's placeholder. The labels follow the palette and show
// their text as plain text.

#include <QString>

class QLabel;

namespace quillmere::editors {

// A placeholder in the interface face at 13 px, in the palette's muted colour.
QLabel* draftPrompt(const QString& text);
// A field caption in the interface face at 12 px, semibold, muted; hidden from accessibility
// (the field it labels carries the same name).
QLabel* draftFieldLabel(const QString& text);
// "Write in Markdown…" under the label "Markdown", else "Write your post…".
QString bodyPlaceholder(const QString& label);

} // namespace quillmere::editors
