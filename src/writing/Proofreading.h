#pragma once
// Proofreading through the writer's local writing agent, whatever the drafting connection: each
// excerpt of the document goes to the agent with fixed instructions as {"excerpt": text}, and the
// agent's {"edits": [...]} reply becomes the suggestions that the review's rules then filter. No
// agent is contacted before the first excerpt that is not blank.

#include "model/ProofreadReview.h"
#include "providers/ContentStudio.h"
#include "providers/LocalAgentRunner.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace quillmere {
class Preferences;
class Workspace;
} // namespace quillmere

namespace quillmere::writing {

// The longest excerpt the agent is handed, in characters.
inline constexpr int agentProofreadingExcerpt = 8000;

// What the model is told for every excerpt; `jsonReply` adds the line that asks the agent for its
// JSON answer (a model with structured output needs no such line).
QString proofreadingInstructions(bool jsonReply = true);

// The suggestions of one agent reply, in its order. Throws WorkspaceError "The agent didn’t return
// readable proofreading suggestions. Try again." unless "edits" is an array of objects, and
// ProofreadingSuggestionError for an edit without its three strings.
QList<ProofreadEdit> proofreadingEdits(const QJsonObject& reply);

// The writing agent ("studioWritingAgent", else the chat agent) with the model the settings prefer
// for it. It never draws pictures, so it has no image operation.
WritingModel proofreadingAgent(Workspace& workspace, const Preferences& preferences,
                               studio_chat_agent::AgentRunSetup setup = {});

// The review of `document` by `agent`, one agent run per excerpt that is not blank.
QCoro::Task<ProofreadReview> proofread(WritingModel agent, ProofreadDocument document, CancellationToken cancellation = {});

// The check an editor's Proofread control runs: the writing agent as the settings name it when the
// run starts. Both references must outlive the editor.
using ProofreadCheck = std::function<QCoro::Task<ProofreadReview>(ProofreadDocument, CancellationToken)>;
ProofreadCheck agentProofreading(Workspace& workspace, const Preferences& preferences);

} // namespace quillmere::writing
