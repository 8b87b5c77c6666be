#pragma once
// Copies of writing that is not saved yet, so that a crash, a SIGTERM or the end of a session never
// takes more than the last few seconds of it. Each copy belongs to one editor kind and one record id
// ("studio" + a draft id) in one workspace, and holds whatever that editor needs to put its text back.
// The copies live in one small owner-only file beside the preferences, written whole and atomically;
// a copy goes only when its text was stored or the writer discarded it.
//
// Editors keep their copy through a RecoveryKeeper, and the live keepers are the one register of
// unsaved writing: a keeper writes a couple of seconds after typing stops, every way out of a page
// or of the program asks the register whether anything is unsaved (and what), and the ways out that
// cannot ask have every live keeper write at once. A file that cannot be read as copies is moved
// aside, never overwritten.

#include "base/WallClock.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace quillmere {

class Preferences;
class RecoveryKeeper;

struct RecoveryCopy {
    QString editor;
    QString recordID;
    // What the editor needs to put its text back, in the editor's own terms.
    QJsonObject content;
    QDateTime keptAt;
};

class RecoveryCopies final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecoveryCopies)
public:
    // The copies in `file`, each stamped with the time on `clock` (none: the computer's clock); the
    // folder is made when the first copy is written.
    explicit RecoveryCopies(QString file, std::shared_ptr<const WallClock> clock = nullptr, QObject* parent = nullptr);
    ~RecoveryCopies() override;
    // The file beside the preferences' own.
    static QString fileBeside(const Preferences& preferences);

    QString fileName() const { return m_file; }
    // The workspace the copies belong to (its folder); copies of other workspaces are left alone.
    void setScope(const QString& scope) { m_scope = scope; }

    // Writes or replaces the copy of (editor, record id); false, with a warning logged, when the
    // file could not be written.
    bool put(const QString& editor, const QString& recordID, const QJsonObject& content);
    std::optional<RecoveryCopy> find(const QString& editor, const QString& recordID) const;
    // The copies of this workspace, the newest first.
    QList<RecoveryCopy> list() const;
    void remove(const QString& editor, const QString& recordID);

    // --- the live editors ----------------------------------------------------------------------
    // Whether any open editor holds unsaved writing.
    bool holdsUnsaved() const;
    // What the first open editor with unsaved writing holds, as the unsaved-changes question names
    // it ("This idea"); none when nothing is unsaved.
    std::optional<QString> unsavedSubject() const;
    // Every open editor with unsaved writing writes its copy now (quitting, the end of a session).
    void keepAll();
    // The writer discarded the unsaved writing: the copies of every open editor go.
    void discardAll();
    // The writer chose to restore a copy: the editor of (editor, record id) takes it when it opens.
    void offerRestore(const RecoveryCopy& copy) { m_restoring = copy; }
    // Whether the copy the writer chose to restore is the one `editor` keeps under `recordID`; the
    // editor's keeper takes it when the editor opens.
    bool isRestoring(const QString& editor, const QString& recordID) const
    {
        return m_restoring && m_restoring->editor == editor && m_restoring->recordID == recordID;
    }

Q_SIGNALS:
    void changed();

private:
    friend class RecoveryKeeper;
    QJsonObject read() const;
    bool write(const QJsonObject& all);
    QString key(const QString& editor, const QString& recordID) const;

    QString m_file;
    std::shared_ptr<const WallClock> m_clock;
    QString m_scope;
    QList<RecoveryKeeper*> m_keepers;
    std::optional<RecoveryCopy> m_restoring;
};

// One open editor's copy: `edited` after every change writes it once typing has paused for
// `delayMs`; `stored` and `discarded` remove it. The snapshot answers what the editor holds unsaved,
// or none when it holds nothing unsaved. Without copies (a test, a tool) it does nothing.
class RecoveryKeeper final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecoveryKeeper)
public:
    using Snapshot = std::function<std::optional<QJsonObject>()>;
    static constexpr int delayMs = 2000;

    // `subject` names what the editor holds for the unsaved-changes question ("This idea").
    RecoveryKeeper(RecoveryCopies* copies, QString editor, QString recordID, Snapshot snapshot, QObject* parent,
                   QString subject = QStringLiteral("This draft"));
    ~RecoveryKeeper() override;

    void edited();
    // Writes the copy now (or removes it when nothing is unsaved).
    void keepNow();
    // The text was stored: the copy goes, and the words as they are now are no longer unsaved.
    void stored();
    // The writer gave the unsaved words up: the copy goes, and those words are neither asked about
    // nor kept again, even while the editor still shows them as it closes; other words are.
    void discarded();
    // The writer chose to leave with the copy: it is written now, and these words are not asked
    // about again; later edits are.
    void answeredByKeeping();
    bool holdsUnsaved() const;
    QString subject() const { return m_subject; }
    void setSubject(const QString& subject) { m_subject = subject; }
    // The copy the writer chose to restore into this editor, once; none otherwise.
    std::optional<QJsonObject> takeRestore();
    bool isPending() const;

private:
    friend class RecoveryCopies;
    RecoveryCopies* m_copies;
    QString m_editor;
    QString m_recordID;
    Snapshot m_snapshot;
    QString m_subject;
    QTimer* m_timer;
    // The words last stored, given up or left with their copy, which are not asked about again.
    bool m_settled = false;
    QJsonObject m_settledWords;
    bool settled(const QJsonObject& unsaved) const;
};

} // namespace quillmere
