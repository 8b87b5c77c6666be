#pragma once
// The long-form editor's working state, apart from any widget: the working copy of one newsletter,
// script or article that every edit writes into, the base it was last in step with, the stored
// copy found by its id, whether it may be edited and whether anything is left to store, the
// single-shot autosave wait restarted by every change of the text, and the save that merges the
// writer's edits three ways against the base. The page binds to it; tests drive it without a window.

#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceRecord.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTimer;

namespace quillmere {
class Preferences;
class Workspace;
} // namespace quillmere

namespace quillmere::editors {

// The cover object of a newsletter, as stored.
inline constexpr QLatin1StringView coverImageField = RecordField::coverImage;

class LongFormEditor final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LongFormEditor)
public:
    // The wait after the last change of the text before the document stores itself.
    static constexpr int autosaveDelayMs = 750;

    LongFormEditor(Workspace& workspace, WorkspaceRecord initial, QObject* parent = nullptr);
    ~LongFormEditor() override;

    Workspace& workspace() const { return m_workspace; }
    // Raises the count of finished pieces of writing on a document's first stored save with text.
    void setPreferences(Preferences* preferences) { m_preferences = preferences; }
    // Whether a newsletter operation of the workspace runs now (it makes a newsletter unavailable).
    void setSubstackBusy(std::function<bool()> busy) { m_substackBusy = std::move(busy); }

    // The working copy.
    const WorkspaceRecord& record() const;
    // One text field of the working copy ("" when missing).
    QString text(QLatin1StringView key) const;
    QJsonValue value(QLatin1StringView key) const;
    const WorkspaceRecord& base() const { return m_base; }
    std::optional<QString> saveError() const { return m_saveError; }
    std::optional<QString> message() const { return m_message; }
    void setMessage(std::optional<QString> message);

    // --- the rules ------------------------------------------------------------------------------
    // The stored copy: the live long-form record with the working copy's id, as the workspace's
    // records last showed it.
    const std::optional<WorkspaceRecord>& latestNewsletter() const { return m_stored; }
    bool canEdit() const;
    bool isUnavailable() const;
    bool hasEdits() const;
    bool needsSave() const;
    QStringList autosaveValues() const;
    // Stores the working copy when needed: true when nothing is left unsaved afterwards.
    bool save();

    // --- edits ----------------------------------------------------------------------------------
    // One text field of the working copy (title, subtitle, body); restarts the autosave wait.
    void setText(QLatin1StringView key, const QString& text);
    // A setting (audience, e-mail, cover); none removes it. Saved by the caller.
    void setValue(QLatin1StringView key, const std::optional<QJsonValue>& value);
    // Another part hands over a record (a local copy, the writing assistant's result, a service
    // update): working copy and base both become it.
    void replace(const WorkspaceRecord& record);
    // Puts back a kept working copy over the current base (a recovery copy): its edits count as
    // unsaved and are stored by the next save.
    void restoreWorkingCopy(const WorkspaceRecord& working);
    // The one background job (cover or writing run) runs or ended.
    void setWriting(bool writing);
    bool isWriting() const { return m_writing; }

    // Whether the autosave wait runs, and how often a change restarted it.
    bool autosavePending() const;
    int autosaveRestarts() const { return m_restarts; }
    // Lets the wait end now (tests and the page's leaving paths).
    void flushAutosave();

Q_SIGNALS:
    // Anything shown changed: the working copy, the stored copy, the error, the message.
    void changed();
    // The working copy from outside (a merge result, a hand-over): the fields show it again.
    void recordReplaced();
    // Whether anything is left to store.
    void dirtyChanged(bool dirty);

private:
    void findStoredCopy();
    // The working copy or the base were replaced: the body as held follows them.
    void tookRecords();
    void takeInOutsideChange();
    void textChanged();
    void announce();

    Workspace& m_workspace;
    // The body is held as text while the writer types and written into the record when asked for.
    mutable WorkspaceRecord m_record;
    WorkspaceRecord m_base;
    QString m_body;
    QString m_baseBody;
    mutable bool m_bodyInRecord = true;
    std::optional<WorkspaceRecord> m_stored;
    std::optional<QString> m_saveError;
    std::optional<QString> m_message;
    Preferences* m_preferences = nullptr;
    std::function<bool()> m_substackBusy;
    bool m_writing = false;
    bool m_dirty = false;
    QString m_seenUpdatedAt;
    QTimer* m_autosave;
    int m_restarts = 0;
};

} // namespace quillmere::editors
