#pragma once
// The one place that asks the on-device model for writing work on Markdown plans: why the model
// cannot be used now, a whole-plan revision that follows one written request, and a proofreading
// pass whose corrections reach the text only through the proofreading review. Every call asks
// afresh whether the model can be used and builds a new session, so nothing carries from one call
// to the next; nothing here touches the workspace: text goes in, text or a PlanAIError comes out.

#include "base/CancellationToken.h"
#include "model/LocalContentCommand.h"
#include "model/ProofreadReview.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::providers {
class OnDeviceModel;
}

namespace quillmere::PlanIntelligence {

// For a caller that is handed no model (a tool, a test): the sentence that none serves it, so its
// model actions stay off and manual editing stays available.
std::optional<QString> unavailable();

// Why `model` cannot be used now, in one sentence saying how to make it available; none when it can.
QCoro::Task<std::optional<QString>> unavailable(providers::OnDeviceModel& model);

// The most a revision takes, in UTF-16 code units, and the characters of context it sends.
inline constexpr qsizetype revisionDocumentLimit = 6000;
inline constexpr qsizetype revisionInstructionLimit = 1000;
inline constexpr qsizetype revisionContextCharacters = 600;

// The fixed instructions and the prompt of a revision.
QString revisionInstructions();
QString revisionPrompt(const QString& document, const QString& instruction, const QString& context);

// The complete revised plan, untrimmed, as a candidate for the writer to review. Throws
// PlanAIError (unavailable, too long, an empty answer), ContentPlanError::invalid (an answer that
// is no valid plan) and providers::OnDeviceCancelled.
QCoro::Task<QString> revise(providers::OnDeviceModel& model, QString document, QString instruction, QString context,
                            CancellationToken cancellation = {});

// The most characters one proofreading excerpt holds.
inline constexpr int proofreadingExcerpt = 1350;

// The JSON schema of one excerpt's answer: {"edits": [{"original", "replacement", "reason"}]}.
QJsonObject proofreadingSchema();

// The corrections the model proposes for one excerpt, in its order and unfiltered: the review
// decides which of them are safe. Throws what the model throws.
QCoro::Task<QList<ProofreadEdit>> proofreadExcerpt(providers::OnDeviceModel& model, QString excerpt,
                                                   CancellationToken cancellation = {});

// The plan with every correction the review kept applied; a plan with nothing to correct comes back
// as it was. Throws PlanAIError (unavailable), ProofreadingCancelled and what the model throws.
QCoro::Task<QString> proofread(providers::OnDeviceModel& model, QString markdown, CancellationToken cancellation = {});

} // namespace quillmere::PlanIntelligence
