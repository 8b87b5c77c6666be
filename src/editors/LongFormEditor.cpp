/*
 * Keeps the working copy of a long-form record beside the base it started from, and stores it
 * after a pause in typing. Text edits go through setText to textChanged, which restarts the timer;
 * when that runs out, save hands copy and base to the newsletter store and takes the result back
 * as both. Changes of the workspace's records come in through takeInOutsideChange, which replaces
 * the copy only while it holds no edits. The body is held apart from the record, so code that
 * assigns m_record or m_base has to call tookRecords afterwards.
 */
#include "editors/LongFormEditor.h"

#include "base/Error.h"
#include "newsletters/WorkspaceNewsletters.h"
#include "platform/preferences/Preferences.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QTimer>

namespace quillmere::editors {

namespace {

// A field as a Bool: anything that is not one reads as false.
bool boolField(const WorkspaceRecord& record, QLatin1StringView key) { return record.fields.value(key).toBool(false); }

bool hasCover(const WorkspaceRecord& record) { return record.fields.value(coverImageField).isObject(); }

} // namespace

LongFormEditor::LongFormEditor(Workspace& workspace, WorkspaceRecord initial, QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_record(initial)
    , m_base(std::move(initial))
    , m_autosave(new QTimer(this))
{
    // Has to come before needsSave below, which reads m_body rather than the record's own body.
    tookRecords();
    m_autosave->setSingleShot(true);
    m_autosave->setInterval(autosaveDelayMs);
    // A wait that was restarted or stopped saves nothing; only the one that runs out does.
    connect(m_autosave, &QTimer::timeout, this, [this] { save(); });
    findStoredCopy();
    // Noting the stored time now keeps the first notice about some other record from looking like
    // a new version of this one.
    if (m_stored)
        m_seenUpdatedAt = (*m_stored)[RecordField::updatedAt];
    connect(&m_workspace, &Workspace::recordsChanged, this, &LongFormEditor::takeInOutsideChange);
    m_dirty = needsSave();
}

LongFormEditor::~LongFormEditor() = default;

void LongFormEditor::setMessage(std::optional<QString> message)
{
    if (m_message == message)
        return;
    m_message = std::move(message);
    Q_EMIT changed();
}

void LongFormEditor::findStoredCopy()
{
    // Read by its id before the lists are read.
    std::optional<WorkspaceRecord> found = listedRecordWithID(m_workspace, m_record.id());
    // A record found under this id but of another kind counts as not stored, so needsSave then
    // goes by content alone.
    m_stored = found && isLongFormKind(found->kind) ? std::move(found) : std::nullopt;
}

const WorkspaceRecord& LongFormEditor::record() const
{
    // After a keystroke the record's body lags behind m_body until this runs, so a direct read of
    // m_record may see the old text.
    if (!m_bodyInRecord) {
        m_record.setText(RecordField::body, m_body);
        m_bodyInRecord = true;
    }
    return m_record;
}

QString LongFormEditor::text(QLatin1StringView key) const { return key == RecordField::body ? m_body : m_record[key]; }

QJsonValue LongFormEditor::value(QLatin1StringView key) const
{
    return key == RecordField::body ? QJsonValue(m_body) : m_record.fields.value(key);
}

void LongFormEditor::tookRecords()
{
    m_body = m_record[RecordField::body];
    m_baseBody = m_base[RecordField::body];
    m_bodyInRecord = true;
}

bool LongFormEditor::canEdit() const
{
    // The stored copy's state wins over the working copy's, so a state changed elsewhere takes
    // effect here even while unsaved edits are held.
    return isEditable((m_stored ? *m_stored : m_record).longFormState());
}

bool LongFormEditor::isUnavailable() const
{
    if (m_writing)
        return true;
    return m_record.kind == RecordKind::newsletter && m_substackBusy && m_substackBusy();
}

bool LongFormEditor::hasEdits() const
{
    // The body is compared as held, never read back from the record: a keystroke in a long
    // document costs one comparison (and none when the lengths differ).
    if (m_body != m_baseBody)
        return true;
    for (QLatin1StringView key : {RecordField::title, RecordField::subtitle, RecordField::audience}) {
        if (m_record[key] != m_base[key])
            return true;
    }
    if (boolField(m_record, RecordField::sendEmail) != boolField(m_base, RecordField::sendEmail))
        return true;
    // A cover field that is not an object counts as no cover, so null against a missing field is
    // no edit.
    const bool coverHere = hasCover(m_record);
    if (coverHere != hasCover(m_base))
        return true;
    return coverHere && m_record.fields.value(coverImageField) != m_base.fields.value(coverImageField);
}

bool LongFormEditor::needsSave() const
{
    // With a stored copy, only a difference from the base counts. Without one, a title, subtitle,
    // body or cover field is enough, so a blank new document is not written.
    if (latestNewsletter())
        return hasEdits();
    return !m_record[RecordField::title].isEmpty() || !m_record[RecordField::subtitle].isEmpty()
           || !m_body.isEmpty() || m_record.fields.contains(coverImageField);
}

QStringList LongFormEditor::autosaveValues() const
{
    return {m_record[RecordField::title], m_record[RecordField::subtitle], m_body};
}

bool LongFormEditor::save()
{
    m_autosave->stop();
    // Having nothing to store is a success, and it clears the error of an earlier attempt whose
    // edits have since been taken back.
    if (!needsSave()) {
        m_saveError.reset();
        announce();
        return true;
    }
    if (!canEdit()) {
        announce();
        return false;
    }
    // Worked out before the save, because findStoredCopy below fills m_stored and the document
    // would no longer look new.
    const bool firstWithText = !latestNewsletter() && !m_body.trimmed().isEmpty();
    try {
        // Goes through record() so that the held body is written in first. If this throws an
        // Error, the assignments below are skipped and the edits still differ from the base.
        const WorkspaceRecord saved = newsletters::saveNewsletterEditor(m_workspace, record(), m_base);
        m_record = saved;
        m_base = saved;
        tookRecords();
        findStoredCopy();
        m_seenUpdatedAt = saved[RecordField::updatedAt];
        m_saveError.reset();
        if (firstWithText && m_preferences) {
            const int completed = m_preferences->get(Preferences::Key::completedWriting).toInt();
            // The count stops at 5: a 4 is raised to 5, and a 5 is left alone.
            if (completed <= 4)
                m_preferences->set(Preferences::Key::completedWriting, completed + 1);
        }
        Q_EMIT recordReplaced();
        announce();
        return true;
    } catch (const Error& error) {
        m_saveError = error.message();
        announce();
        return false;
    }
}

void LongFormEditor::setText(QLatin1StringView key, const QString& text)
{
    if (key == RecordField::body) {
        // The same text returns before the timer is touched, so a field that echoes its value back
        // does not put off the save.
        if (m_body == text)
            return;
        m_body = text;
        m_bodyInRecord = false;
    } else {
        // Compared as JSON, so setting "" on a missing field is a change and gets written.
        if (m_record.fields.value(key) == QJsonValue(text))
            return;
        m_record.setText(key, text);
    }
    textChanged();
}

void LongFormEditor::setValue(QLatin1StringView key, const std::optional<QJsonValue>& value)
{
    if (key == RecordField::body) {
        setText(key, value ? value->toString() : QString());
        return;
    }
    if (value)
        m_record.fields.insert(key, *value);
    else
        m_record.fields.remove(key);
    announce();
}

void LongFormEditor::replace(const WorkspaceRecord& record)
{
    // The replaced copy's unsaved edits are dropped, and the wait that would have stored them goes
    // too.
    m_autosave->stop();
    m_record = record;
    m_base = record;
    tookRecords();
    m_saveError.reset();
    findStoredCopy();
    if (m_stored)
        m_seenUpdatedAt = (*m_stored)[RecordField::updatedAt];
    Q_EMIT recordReplaced();
    announce();
}

void LongFormEditor::restoreWorkingCopy(const WorkspaceRecord& working)
{
    // A copy of another record or kind is ignored, since it would be compared with, and saved
    // against, a base that is not its own.
    if (working.id() != m_record.id() || working.kind != m_record.kind)
        return;
    m_record = working;
    tookRecords();
    Q_EMIT recordReplaced();
    textChanged();
}

void LongFormEditor::setWriting(bool writing)
{
    if (m_writing == writing)
        return;
    m_writing = writing;
    announce();
}

bool LongFormEditor::autosavePending() const { return m_autosave->isActive(); }

void LongFormEditor::flushAutosave()
{
    // Saves only while a wait is running; a change made through setValue starts none and needs its
    // own save call.
    if (m_autosave->isActive())
        save();
}

void LongFormEditor::textChanged()
{
    // start() restarts a running wait, so changes at 0, 300 and 600 ms give one save at about 1350
    // ms. Typing back to the base's text of a stored document ends the wait.
    if (needsSave()) {
        m_autosave->start();
        ++m_restarts;
    } else {
        m_autosave->stop();
    }
    announce();
}

void LongFormEditor::takeInOutsideChange()
{
    findStoredCopy();
    // A copy is needed because replace() calls findStoredCopy, which reassigns m_stored while its
    // argument would still refer to it.
    const std::optional<WorkspaceRecord> stored = m_stored;
    const QString updatedAt = stored ? (*stored)[RecordField::updatedAt] : QString();
    if (stored && updatedAt != m_seenUpdatedAt) {
        m_seenUpdatedAt = updatedAt;
        // With unsaved edits nothing changes now: the next save merges them with the other version.
        if (!hasEdits()) {
            replace(*stored);
            return;
        }
    }
    announce();
}

void LongFormEditor::announce()
{
    const bool dirty = needsSave();
    if (dirty != m_dirty) {
        m_dirty = dirty;
        Q_EMIT dirtyChanged(dirty);
    }
    Q_EMIT changed();
}

} // namespace quillmere::editors
