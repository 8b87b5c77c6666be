/*
 * Keeps a plan's draft and its recovery copy in step through editing, suggesting and saving. Edits
 * to the draft, base or suggestion are reported to the keeper, which calls back into the state for
 * the content to write. Saving or cancelling sets a finished flag that ends this for good, so one
 * object serves one editing session. A suggestion carries the draft it was made from, and it can
 * be applied while that is still the draft.
 */
#include "records/PlanEditorState.h"

#include "base/Error.h"
#include "model/ContentPlan.h"
#include "platform/preferences/RecoveryCopies.h"

namespace quillmere::editors {

namespace {

const QString kDraft = QStringLiteral("draft");
const QString kBase = QStringLiteral("base");
const QString kProposal = QStringLiteral("proposal");
const QString kProposalBase = QStringLiteral("proposalBase");

std::optional<QString> text(const QJsonObject& content, const QString& key)
{
    const QJsonValue value = content.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

PlanEditorState::PlanEditorState(RecoveryCopies* copies, QString recoveryID, const QString& markdown)
    : m_keeper(std::make_unique<RecoveryKeeper>(copies, QString::fromLatin1(recoveryEditor), recoveryID,
                                                [this]() -> std::optional<QJsonObject> {
                                                    // A pending suggestion is kept too, so it
                                                    // survives leaving the page like the draft.
                                                    if (m_finished || (!holdsUnsaved() && !m_candidate))
                                                        return std::nullopt;
                                                    return copy();
                                                },
                                                nullptr, QStringLiteral("This plan")))
    , m_markdown(markdown)
{
    // The copy the writer chose to restore, or else the one kept from an earlier visit.
    std::optional<QJsonObject> kept = m_keeper->takeRestore();
    if (!kept && copies) {
        if (const std::optional<RecoveryCopy> found = copies->find(QString::fromLatin1(recoveryEditor), recoveryID))
            kept = found->content;
    }
    const QJsonObject content = kept.value_or(QJsonObject());
    // Missing or non-text entries fall back one by one. Without a copy, draft and base both equal
    // the saved plan; a copy whose base differs from the saved plan opens as outdated.
    m_base = text(content, kBase).value_or(markdown);
    m_draft = text(content, kDraft).value_or(markdown);
    m_candidate = text(content, kProposal);
    m_candidateBase = text(content, kProposalBase);
}

PlanEditorState::~PlanEditorState() = default;

QJsonObject PlanEditorState::copy() const
{
    QJsonObject content{{kDraft, m_draft}, {kBase, m_base}};
    if (m_candidate)
        content.insert(kProposal, *m_candidate);
    if (m_candidateBase)
        content.insert(kProposalBase, *m_candidateBase);
    return content;
}

void PlanEditorState::changed()
{
    if (!m_finished)
        m_keeper->edited();
}

void PlanEditorState::keep()
{
    if (!m_finished)
        m_keeper->keepNow();
}

void PlanEditorState::setDraft(const QString& draft)
{
    if (draft == m_draft)
        return;
    m_draft = draft;
    changed();
}

std::optional<QString> PlanEditorState::save(const Save& save)
{
    try {
        // The plan rules come first, so an invalid draft never reaches the host's save function.
        ContentPlan::validate(m_draft);
        save(m_draft, m_base);
    } catch (const std::exception& error) {
        return errorDescription(error);
    }
    // The plan is stored: only now may its copy go.
    m_finished = true;
    // The flag is already set, so the keeper's callback has no content to offer from here on.
    m_keeper->stored();
    m_markdown = m_draft;
    m_base = m_draft;
    return std::nullopt;
}

void PlanEditorState::cancel()
{
    m_finished = true;
    m_keeper->discarded();
}

QString PlanEditorState::compareLatest()
{
    // The draft is left alone. With the base equal to the saved plan, baseOutdated() turns false
    // and the next save passes this text as its base.
    m_base = m_markdown;
    changed();
    return m_markdown;
}

void PlanEditorState::suggest(const QString& result, const QString& from)
{
    m_candidate = result;
    m_candidateBase = from;
    changed();
}

std::optional<QString> PlanEditorState::apply()
{
    // If a suggestion was made from "A" and the draft is now "AB", it is refused, since applying
    // it would overwrite the added words. The old candidateBase stays set after an apply or
    // discard, but without a candidate it has no effect here.
    if (!m_candidate || !m_candidateBase || *m_candidateBase != m_draft)
        return QStringLiteral("Your draft changed. Discard this suggestion and try again.");
    // There is one level of undo: a second apply replaces the text held here.
    m_previous = m_draft;
    m_draft = *m_candidate;
    m_candidate.reset();
    changed();
    return std::nullopt;
}

void PlanEditorState::discard()
{
    m_candidate.reset();
    changed();
}

void PlanEditorState::undo()
{
    if (!m_previous)
        return;
    const QString earlier = *m_previous;
    m_previous.reset();
    m_draft = earlier;
    changed();
}

} // namespace quillmere::editors
