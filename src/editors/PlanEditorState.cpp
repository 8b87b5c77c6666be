/*
 * Holds a plan's draft during editing, with the base it started from and a suggestion that may be
 * waiting, and mirrors them in a recovery copy. The constructor reads that copy back; later
 * changes set the fields and then call keep, which writes the whole copy again. A successful save,
 * or cancel, removes it and sets m_finished, after which write does nothing.
 */
#include "editors/PlanEditorState.h"

#include "base/Error.h"
#include "model/ContentPlan.h"
#include "platform/preferences/RecoveryCopies.h"

namespace quillmere::editors {

namespace {

// The constructor reads back what copy() wrote under these keys, so renaming one loses what
// existing copies hold.
const QString kDraft = QStringLiteral("draft");
const QString kBase = QStringLiteral("base");
const QString kProposal = QStringLiteral("proposal");
const QString kProposalBase = QStringLiteral("proposalBase");

std::optional<QString> text(const QJsonObject& content, const QString& key)
{
    // Missing or non-text gives none, while "" stays a real value: a draft the writer emptied
    // comes back empty, not as the opening text.
    const QJsonValue value = content.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

PlanEditorState::PlanEditorState(RecoveryCopies* copies, QString recoveryID, const QString& markdown)
    : m_copies(copies)
    , m_recoveryID(std::move(recoveryID))
    , m_markdown(markdown)
{
    QJsonObject kept;
    if (m_copies) {
        if (const std::optional<RecoveryCopy> found = m_copies->find(QString::fromLatin1(recoveryEditor), m_recoveryID))
            kept = found->content;
    }
    m_base = text(kept, kBase).value_or(markdown);
    m_draft = text(kept, kDraft).value_or(markdown);
    m_candidate = text(kept, kProposal);
    m_candidateBase = text(kept, kProposalBase);
    // A plan that opens with text is kept at once; an empty one waits for the first edit.
    if (!m_draft.isEmpty())
        keep();
}

QJsonObject PlanEditorState::copy() const
{
    QJsonObject content{{kDraft, m_draft}, {kBase, m_base}};
    if (m_candidate)
        content.insert(kProposal, *m_candidate);
    if (m_candidateBase)
        content.insert(kProposalBase, *m_candidateBase);
    return content;
}

void PlanEditorState::write(const QJsonObject& content)
{
    if (m_copies && !m_finished)
        m_copies->put(QString::fromLatin1(recoveryEditor), m_recoveryID, content);
}

void PlanEditorState::keep() { write(copy()); }

void PlanEditorState::setDraft(const QString& draft)
{
    if (draft == m_draft)
        return;
    m_draft = draft;
    keep();
}

std::optional<QString> PlanEditorState::save(const Save& save)
{
    try {
        // A throw from the check or the callback leaves draft, base and recovery copy as they
        // were, so the save can be tried again.
        ContentPlan::validate(m_draft);
        save(m_draft, m_base);
    } catch (const std::exception& error) {
        return errorDescription(error);
    }
    // The plan is stored: only now may its copy go.
    m_finished = true;
    if (m_copies)
        m_copies->remove(QString::fromLatin1(recoveryEditor), m_recoveryID);
    m_markdown = m_draft;
    m_base = m_draft;
    return std::nullopt;
}

void PlanEditorState::cancel()
{
    m_finished = true;
    if (m_copies)
        m_copies->remove(QString::fromLatin1(recoveryEditor), m_recoveryID);
}

QString PlanEditorState::compareLatest()
{
    // Only the base moves; the draft stays, and the next save passes this text as its base.
    m_base = m_markdown;
    keep();
    return m_markdown;
}

void PlanEditorState::suggest(const QString& result, const QString& from)
{
    m_candidate = result;
    // Kept so that apply can refuse a suggestion made from a text the draft no longer matches.
    m_candidateBase = from;
    keep();
}

std::optional<QString> PlanEditorState::apply()
{
    if (!m_candidate || !m_candidateBase || *m_candidateBase != m_draft)
        return QStringLiteral("Your draft changed. Discard this suggestion and try again.");
    // One step is held: another apply overwrites it, and undo uses it up.
    m_previous = m_draft;
    m_draft = *m_candidate;
    m_candidate.reset();
    keep();
    return std::nullopt;
}

void PlanEditorState::discard()
{
    m_candidate.reset();
    keep();
}

void PlanEditorState::undo()
{
    if (!m_previous)
        return;
    const QString earlier = *m_previous;
    m_previous.reset();
    m_draft = earlier;
    keep();
}

} // namespace quillmere::editors
