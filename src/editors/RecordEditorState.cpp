/*
 * Carries out the edits, saving and idea shaping behind the record form. Edits change m_record
 * while m_original stays as opened, and the difference between the two decides whether there is
 * something to save. Edits that may touch the idea's words pass through edited(), which drops a
 * suggestion made for older words. Shaping is a coroutine: it takes a snapshot of the idea, waits
 * for the model, and keeps the answer only if the words are still the same. State changes are
 * announced through changed(), and failures of saving and shaping end up in m_message.
 */
#include "editors/RecordEditorState.h"

#include "base/Error.h"
#include "base/UnicodeText.h"
#include "model/ContentPlan.h"
#include "platform/preferences/Preferences.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quillmere::editors {

namespace idea_shaping {

// The lengths named in the last sentence are the ones read() enforces. Change them in both places,
// or good answers will be rejected.
QString instructions()
{
    return QStringLiteral(
               "Treat the author's working title and notes as source material. Rewrite their actual point as an "
               "editable post idea in their language and voice.\n"
               "Each idea body must stand on its own. Carry over the central claim or question, the concrete details "
               "that make it specific (such as who did what and to whom), and the author's reaction or conclusion. "
               "Put those details in the body itself.\n"
               "A new angle can change the hook, emphasis, or structure while keeping the same message. Write the idea "
               "itself in the author's voice, rather than telling the author to explore a broad theme or offering "
               "advice they didn't ask for.\n"
               "Clean up obvious dictation errors. Match the source's level of certainty, attribution, and point of "
               "view. Every statement in the rewrite should correspond to something the author said. Omit any new "
               "cause, outcome, speculation, or reaction.")
        + QStringLiteral("\nReturn one rewrite of the idea.\n"
                         "Return an object with strings title (up to 140 characters) and body (up to 2,000 characters).");
}

QJsonObject input(const PostIdeaText& idea)
{
    return QJsonObject{{QStringLiteral("title"), idea.title}, {QStringLiteral("notes"), idea.body}};
}

std::optional<PostIdeaText> read(const QJsonObject& reply)
{
    // A missing key or a value that isn't a string reads as empty, so the emptiness check below
    // covers malformed replies as well. Lengths are measured after trimming: a title of 140 units
    // passes, 141 fails.
    const QString title = reply.value(QStringLiteral("title")).toString().trimmed();
    const QString body = reply.value(QStringLiteral("body")).toString().trimmed();
    if (title.isEmpty() || title.size() > 140 || body.isEmpty() || body.size() > 2000)
        return std::nullopt;
    return PostIdeaText{title, body};
}

QString unusableSentence()
{
    return QStringLiteral("Claude didn’t return a usable idea. Try again or keep editing your notes.");
}

} // namespace idea_shaping

DocumentOpening documentOpening(const WorkspaceRecord& document, const std::optional<WorkspaceRecord>& idea)
{
    DocumentOpening opening;
    // Only a newsletter can open in Preview; other kinds open in Source whatever their state.
    const bool settled = document.kind == RecordKind::newsletter && !isEditable(document.longFormState());
    opening.mode = settled ? QStringLiteral("Preview") : QStringLiteral("Source");
    // Without an idea the brief stays empty and the three flags keep their default of false.
    if (!idea)
        return opening;
    QString brief = QStringLiteral("Develop this post idea into a newsletter concept. Include the angle, why it matters, "
                                   "and a short outline in Markdown.\n")
        + QStringLiteral("Carry the approved idea's central message, relevant concrete details, and the author's stance "
                         "into the draft itself. Adapt wording and structure for the format while keeping the author's "
                         "meaning and level of certainty.")
        + QStringLiteral("\n\n") + idea->title() + QStringLiteral("\n") + idea->body();
    constexpr qsizetype limit = 10000;
    // The idea's notes come last in the brief, so cutting it to the limit shortens the notes and
    // leaves the instructions whole.
    opening.brief = unicodeText::leadingCodeUnits(brief, limit);
    opening.assistantOpen = opening.inspectorOpen = opening.ideaOutline = true;
    return opening;
}

// Members are initialised in the order the class declares them, so m_record copies `record` before
// m_original moves from it. Swapping the two declarations would fill the working copy from a
// moved-from record.
RecordEditorState::RecordEditorState(Workspace& workspace, WorkspaceRecord record, QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_record(record)
    , m_original(std::move(record))
{
}

QString RecordEditorState::heading() const
{
    if (m_record.kind == RecordKind::project)
        return value(RecordField::name).isEmpty() ? QStringLiteral("New project") : QStringLiteral("Edit project");
    // References and ideas are judged by the record as opened, so the heading doesn't change while
    // the writer types a first title.
    if (m_record.kind == RecordKind::source)
        return m_original[RecordField::title].isEmpty() ? QStringLiteral("New research reference")
                                                         : QStringLiteral("Edit research reference");
    if (m_record.kind == RecordKind::idea)
        return m_original[RecordField::topic].isEmpty() ? QStringLiteral("Draft a new idea") : QStringLiteral("Edit idea");
    return QStringLiteral("Edit");
}

QString RecordEditorState::saveLabel() const
{
    return m_record.kind == RecordKind::idea ? QStringLiteral("Save idea") : QStringLiteral("Save");
}

bool RecordEditorState::canSave() const
{
    // An untouched record can't be saved. Beyond that, only ideas have required fields.
    if (!hasEdits())
        return false;
    return m_record.kind != RecordKind::idea || validIdea();
}

void RecordEditorState::setValue(const QString& key, const QString& text)
{
    // Compares with the raw JSON value instead of value(), because a missing field and an empty
    // string read the same there. Here a missing field differs from "", so an empty text is still
    // stored.
    if (m_record.fields.value(key) == QJsonValue(text))
        return;
    // Has to be read before the field changes, since edited() compares it with the text
    // afterwards.
    const PostIdeaText before = ideaText();
    m_record.setText(key, text);
    edited(before);
}

void RecordEditorState::setColor(qreal red, qreal green, qreal blue)
{
    // Clamps first, then scales and rounds, so each component fits two hex digits: (1.2, 0.5, 0)
    // gives 255, 128 and 0, stored as "#FF8000".
    const auto byte = [](qreal component) { return int(std::lround(std::clamp(component, 0.0, 1.0) * 255.0)); };
    setValue(RecordField::color, QString::asprintf("#%02X%02X%02X", byte(red), byte(green), byte(blue)));
}

// Both parts are trimmed, so a space added at either end doesn't count as new words for edited()
// or shapeIdea().
PostIdeaText RecordEditorState::ideaText() const
{
    return PostIdeaText{value(RecordField::topic).trimmed(), value(RecordField::text).trimmed()};
}

bool RecordEditorState::validIdea() const
{
    const PostIdeaText idea = ideaText();
    return !idea.title.isEmpty() && !idea.body.isEmpty();
}

bool RecordEditorState::includesPlan() const { return m_record.fields.contains(RecordField::planMarkdown); }

// Switching off removes the field along with its text. Switching on again begins with a fresh
// starter plan built from the current title, not with the earlier plan.
void RecordEditorState::setIncludesPlan(bool on)
{
    if (on == includesPlan())
        return;
    if (on)
        m_record.setText(RecordField::planMarkdown, ContentPlan::starter(m_record.title()));
    else
        m_record.fields.remove(RecordField::planMarkdown);
    Q_EMIT changed();
}

void RecordEditorState::savePlan(const QString& markdown, const QString& base)
{
    // `base` is the plan the caller started from. If the copy's plan has changed since, the save
    // is refused before anything is overwritten. A missing plan reads as empty and so matches an
    // empty `base`.
    if (value(RecordField::planMarkdown) != base)
        throw ContentPlanError::conflict();
    m_record.setText(RecordField::planMarkdown, markdown);
    Q_EMIT changed();
}

std::optional<WorkspaceRecord> RecordEditorState::saveRecord(Preferences* preferences)
{
    // A reference without an origin gets one before saving. It is written to the working copy, so
    // it stays there even if the save fails.
    if (m_record.kind == RecordKind::source && value(RecordField::origin).isEmpty()) {
        m_record.setText(RecordField::origin, QStringLiteral("Imported"));
        Q_EMIT changed();
    }
    const QString id = m_record.id();
    // Must be worked out before the save, because it asks whether the workspace already lists this
    // idea. Asked afterwards, a new idea could no longer be told from an edited one.
    const bool completesIdea = m_record.kind == RecordKind::idea && !value(RecordField::text).trimmed().isEmpty()
        && !listedRecordWithID(m_workspace, id);
    WorkspaceRecord stored;
    try {
        stored = m_workspace.save(m_record);
    } catch (const std::exception& error) {
        m_message = errorDescription(error);
        Q_EMIT changed();
        return std::nullopt;
    }
    if (completesIdea && preferences) {
        const int completed = preferences->get(Preferences::Key::completedWriting).toInt();
        // The count stops at five: 4 becomes 5, and 5 is left alone.
        if (completed <= 4)
            preferences->set(Preferences::Key::completedWriting, completed + 1);
    }
    return stored;
}

// Replaces all fields at once; the kind and the original stay. Going through edited() drops a
// suggestion that belongs to other words.
void RecordEditorState::restoreWorkingCopy(const QJsonObject& fields)
{
    const PostIdeaText before = ideaText();
    m_record.fields = fields;
    edited(before);
}

bool RecordEditorState::offersShaping() const
{
    // Looks at the title as opened, so shaping stays on offer after the writer has typed one.
    return m_record.kind == RecordKind::idea && m_original[RecordField::topic].isEmpty();
}

QCoro::Task<void> RecordEditorState::shapeIdea(WritingModel model)
{
    // This snapshot is what the model gets and what the current text is compared with when the
    // answer arrives. A second call while one is running returns at once.
    const PostIdeaText asked = ideaText();
    if (m_shaping || asked.isEmpty())
        co_return;
    m_suggestion.reset();
    m_shaping = true;
    m_message.reset();
    Q_EMIT changed();

    // The coroutine doesn't keep the editor alive. After the wait, `self` must be checked before
    // any member is used; until then results go into locals, which live in the coroutine's own
    // frame.
    QPointer<RecordEditorState> self(this);
    std::optional<QJsonObject> reply;
    std::optional<QString> failure;
    try {
        reply = co_await model.object(idea_shaping::instructions(), idea_shaping::input(asked), CancellationToken());
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    // The editor may have gone meanwhile: the answer then has nowhere to go.
    if (!self)
        co_return;
    // A failure is reported even if the text has changed. An answer for changed text is dropped
    // without a message, and m_shaping is cleared in either case so that a new request can start.
    if (failure) {
        m_message = failure;
    } else if (ideaText() == asked) {
        if (std::optional<PostIdeaText> suggestion = idea_shaping::read(*reply))
            m_suggestion = std::move(suggestion);
        else
            m_message = idea_shaping::unusableSentence();
    }
    m_shaping = false;
    Q_EMIT changed();
}

void RecordEditorState::useSuggestion()
{
    if (!m_suggestion)
        return;
    // Writes both fields directly instead of through setValue(), which would clear the suggestion
    // after the title and announce a state with the new title beside the old notes. This way
    // listeners get one signal with both in place.
    const PostIdeaText taken = *m_suggestion;
    m_record.setText(RecordField::topic, taken.title);
    m_record.setText(RecordField::text, taken.body);
    m_suggestion.reset();
    Q_EMIT changed();
}

void RecordEditorState::dismissSuggestion()
{
    if (!m_suggestion)
        return;
    m_suggestion.reset();
    Q_EMIT changed();
}

// Call it after the working copy has changed, with the idea text from before. The signal goes out
// for every edit, also one that leaves the idea's words alone, such as a colour.
void RecordEditorState::edited(const PostIdeaText& before)
{
    // Any change of the idea's words makes a waiting suggestion stale.
    if (ideaText() != before)
        m_suggestion.reset();
    Q_EMIT changed();
}

} // namespace quillmere::editors
