#pragma once
// What the draft studio's generation and rewrite controls do, apart from their widgets: the voice
// list, the rules that enable drafting and rewriting, the reference toggle, and the page's long
// operations (drafting from the brief, fetching a reply target, rewriting with notes) together with
// the immediate undo of a rewrite. Each long operation runs as the page's one generation task.

#include "base/CancellationToken.h"
#include "providers/ContentStudio.h"
#include "social/x/XPostLookup.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmere::editors {

class DraftStudioState;

// The back end to write with; none when the page was given no way to choose one.
using ModelChoice = std::optional<WritingModel>;

// Where a section takes its back end from, asked at the moment of each action so that a change in
// the settings counts at once; unset gives none.
using ModelSource = std::function<ModelChoice()>;
inline ModelChoice currentModel(const ModelSource& source) { return source ? source() : std::nullopt; }

// The back end for a control's action, which must not throw: without one the sentence goes to the
// workspace's error and the action does nothing.
std::optional<WritingModel> modelForAction(DraftStudioState& state, const ModelChoice& model);
// Reads one X post for a reply target.
using ReplyFetcher = std::function<QCoro::Task<social::XPost>(QString link, CancellationToken)>;

inline constexpr int revisionNotesLimit = 4000;
inline constexpr int referenceLimit = 6;

// The voices offered: "" (the saved voice) and seven words, plus the draft's own word when it is
// none of them.
QStringList voiceOptions(const QString& tone);
QString voiceLabel(const QString& tone);

// Whether the settings write through the cloud providers.
bool writesThroughApi(const QJsonObject& settings);
// "Generate with Anthropic", "Generate with agent council", "Generate with Codex", ...
QString generationButtonTitle(const QJsonObject& settings);
// The mark beside that title: the provider's or the writing agent's; none for the council.
std::optional<QString> generationButtonMark(const QJsonObject& settings);

// The draft has what drafting needs and is not on its way out.
bool canGenerateDraft(const DraftStudioState& state);
// canGenerateDraft, and with a local agent also not queued or due.
bool generationButtonEnabled(const DraftStudioState& state);
// Notes with something besides white space, within the limit as typed.
bool canRewrite(const QString& notes);

// Replaces the working copy with `next` and marks the page dirty, as a binding write does.
void editDraft(DraftStudioState& state, WorkspaceRecord next);

// Turns a reference on (refused past six) or off and writes the sorted ids; returns whether it is on.
bool toggleReference(DraftStudioState& state, const QString& id, bool on);
// "References (N selected)".
QString referencesValue(const DraftStudioState& state);

void generateDraft(DraftStudioState& state, ModelChoice model = std::nullopt);
void fetchReplyTarget(DraftStudioState& state, ReplyFetcher fetch);
void rewriteDraft(DraftStudioState& state, ModelChoice model = std::nullopt);
// Runs at once; a failure goes to the workspace's error.
void restoreEarlierWording(DraftStudioState& state, ModelChoice model = std::nullopt);

} // namespace quillmere::editors
