#pragma once
// Post concepts from previewed vault notes: the notes are read again and must be byte for byte the
// ones the caller previewed, the writing model proposes up to six public-safe concepts that may cite
// only those notes, and every concept is stored as a pending context suggestion of the project, all
// in one transaction or none. Nothing reaches the project until the writer accepts a suggestion.

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace quillmere {
class ContentStudio;
}

namespace quillmere::ideas {

// The instructions the model reads, three lines.
QString vaultSuggestionInstructions();

// Each reference names a previewed note by its `id` and the `hash` its preview gave; other keys are
// ignored. Uses the studio's agent flag for the vault permission and the transaction. Returns how
// many suggestions were stored (0 to 6).
QCoro::Task<int> suggestVaultIdeas(const ContentStudio& studio, QString projectID, QList<QJsonObject> references);

} // namespace quillmere::ideas
