/*
 * Unsaved words from open editors are kept in one JSON file, so that they can be restored later.
 * Each keeper registers itself with the copies object, waits for a pause in editing, then takes a
 * snapshot and has the copy written or removed. The file is read afresh for each lookup or change
 * and replaced whole, with no copy of it held in memory. Keepers and copies may be destroyed in
 * either order, since each side clears the other's pointer to it. A keeper also remembers words
 * already dealt with, so that an editor still showing them does not count as unsaved.
 */
#include "platform/preferences/RecoveryCopies.h"

#include "base/Logging.h"
#include "platform/preferences/Preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <sys/stat.h>

namespace quillmere {

namespace {

const QString kScope = QStringLiteral("scope");
const QString kEditor = QStringLiteral("editor");
const QString kRecordID = QStringLiteral("recordId");
const QString kContent = QStringLiteral("content");
const QString kKeptAt = QStringLiteral("keptAt");

// Missing or mistyped fields do not fail: they become empty text, an empty object or an invalid
// date.
RecoveryCopy copyFrom(const QJsonObject& entry)
{
    return {entry.value(kEditor).toString(), entry.value(kRecordID).toString(), entry.value(kContent).toObject(),
            QDateTime::fromString(entry.value(kKeptAt).toString(), Qt::ISODateWithMs)};
}

} // namespace

RecoveryCopies::RecoveryCopies(QString file, std::shared_ptr<const WallClock> clock, QObject* parent)
    : QObject(parent)
    , m_file(std::move(file))
    , m_clock(clock ? std::move(clock) : systemWallClock())
{
}

RecoveryCopies::~RecoveryCopies()
{
    // Keepers outliving the copies (editors torn down later) find none and do nothing.
    for (RecoveryKeeper* keeper : std::as_const(m_keepers))
        keeper->m_copies = nullptr;
}

// Only the last suffix is dropped, so "my.prefs.ini" gives "my.prefs-recovery.json" in the same
// folder.
QString RecoveryCopies::fileBeside(const Preferences& preferences)
{
    const QFileInfo info(preferences.fileName());
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-recovery.json"));
}

// A slash inside a part becomes %2F, which leaves exactly two separators: scope "w", editor
// "draft" and record "1/2" give "w/draft/1%2F2".
QString RecoveryCopies::key(const QString& editor, const QString& recordID) const
{
    // Each part encoded whole, so no id can reach into another's key.
    return QString::fromLatin1(QUrl::toPercentEncoding(m_scope) + '/' + QUrl::toPercentEncoding(editor) + '/'
                               + QUrl::toPercentEncoding(recordID));
}

// Empty means no file, a file that cannot be opened, or a damaged one. Only the damaged one is
// renamed, so even a lookup can move the file; put tells the remaining cases apart by checking
// whether the file still exists.
QJsonObject RecoveryCopies::read() const
{
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error == QJsonParseError::NoError && document.isObject())
        return document.object();
    file.close();
    // A damaged file still holds words: it goes aside, under a name of its own, and the next copy
    // starts a new file instead of writing over it.
    const QString aside = m_file + QStringLiteral(".damaged-") + m_clock->now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz"));
    if (QFile::rename(m_file, aside))
        qCWarning(logPlatformPreferences) << "The recovery copies file could not be read; it was moved aside to" << aside;
    else
        qCWarning(logPlatformPreferences) << "The recovery copies file could not be read, nor moved aside.";
    return {};
}

bool RecoveryCopies::write(const QJsonObject& all)
{
    // The last copy's removal deletes the file instead of leaving an empty object, because put
    // takes an empty read beside an existing file as a sign that it is unreadable.
    if (all.isEmpty()) {
        if (QFile::exists(m_file) && !QFile::remove(m_file)) {
            qCWarning(logPlatformPreferences) << "Could not remove the recovery copies file.";
            return false;
        }
        Q_EMIT changed();
        return true;
    }
    const QFileInfo info(m_file);
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(logPlatformPreferences) << "Could not make the folder of the recovery copies.";
        return false;
    }
    // The data goes to a temporary file that commit renames over the old one, so a failure at any
    // step leaves the earlier copies intact.
    QSaveFile file(m_file);
    // Owner-only whatever the umask: the words are the writer's alone.
    bool written = file.open(QIODevice::WriteOnly) && ::fchmod(file.handle(), S_IRUSR | S_IWUSR) == 0;
    written = written && file.write(QJsonDocument(all).toJson(QJsonDocument::Compact)) >= 0;
    written = written && file.commit();
    if (!written) {
        file.cancelWriting();
        qCWarning(logPlatformPreferences) << "Could not write the recovery copies.";
        return false;
    }
    Q_EMIT changed();
    return true;
}

bool RecoveryCopies::put(const QString& editor, const QString& recordID, const QJsonObject& content)
{
    QJsonObject all = read();
    // A file that could not be moved aside is never written over.
    if (all.isEmpty() && QFile::exists(m_file)) {
        qCWarning(logPlatformPreferences) << "The recovery copy was not written: the damaged copies file is still in the way.";
        return false;
    }
    // Inserting under the same key replaces the earlier entry, so an editor and record have at
    // most one copy in a scope.
    all.insert(key(editor, recordID),
               QJsonObject{{kScope, m_scope},
                           {kEditor, editor},
                           {kRecordID, recordID},
                           {kContent, content},
                           {kKeptAt, m_clock->now().toUTC().toString(Qt::ISODateWithMs)}});
    return write(all);
}

std::optional<RecoveryCopy> RecoveryCopies::find(const QString& editor, const QString& recordID) const
{
    const QJsonValue entry = read().value(key(editor, recordID));
    if (!entry.isObject())
        return std::nullopt;
    return copyFrom(entry.toObject());
}

QList<RecoveryCopy> RecoveryCopies::list() const
{
    QList<RecoveryCopy> copies;
    const QJsonObject all = read();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        // The file can hold other scopes' copies, which are skipped. The key is also rebuilt from
        // the entry's own fields, so whatever is listed can be found and removed by its editor and
        // record.
        if (entry.value(kScope).toString() == m_scope && it.key() == key(entry.value(kEditor).toString(), entry.value(kRecordID).toString()))
            copies << copyFrom(entry);
    }
    std::stable_sort(copies.begin(), copies.end(), [](const RecoveryCopy& a, const RecoveryCopy& b) { return a.keptAt > b.keptAt; });
    return copies;
}

void RecoveryCopies::remove(const QString& editor, const QString& recordID)
{
    QJsonObject all = read();
    const QString entry = key(editor, recordID);
    if (!all.contains(entry))
        return;
    all.remove(entry);
    write(all);
}

bool RecoveryCopies::holdsUnsaved() const
{
    return std::any_of(m_keepers.begin(), m_keepers.end(), [](const RecoveryKeeper* keeper) { return keeper->holdsUnsaved(); });
}

// The first keeper in order of registration wins when several hold unsaved words.
std::optional<QString> RecoveryCopies::unsavedSubject() const
{
    for (const RecoveryKeeper* keeper : m_keepers) {
        if (keeper->holdsUnsaved())
            return keeper->subject();
    }
    return std::nullopt;
}

void RecoveryCopies::keepAll()
{
    for (RecoveryKeeper* keeper : std::as_const(m_keepers)) {
        // A pending keeper may have nothing unsaved, as when an edit was undone; it still has to
        // run so that its outdated copy is removed.
        if (keeper->isPending() || keeper->holdsUnsaved())
            keeper->keepNow();
    }
}

void RecoveryCopies::discardAll()
{
    for (RecoveryKeeper* keeper : std::as_const(m_keepers))
        keeper->discarded();
}

// --- one editor's copy ------------------------------------------------------------------------------

RecoveryKeeper::RecoveryKeeper(RecoveryCopies* copies, QString editor, QString recordID, Snapshot snapshot, QObject* parent,
                               QString subject)
    : QObject(parent)
    , m_copies(copies)
    , m_editor(std::move(editor))
    , m_recordID(std::move(recordID))
    , m_snapshot(std::move(snapshot))
    , m_subject(std::move(subject))
    , m_timer(new QTimer(this))
{
    // Starting a running timer begins its interval again, so a burst of edits leads to one write,
    // delayMs after the last of them.
    m_timer->setSingleShot(true);
    m_timer->setInterval(delayMs);
    connect(m_timer, &QTimer::timeout, this, &RecoveryKeeper::keepNow);
    if (m_copies)
        m_copies->m_keepers.append(this);
}

RecoveryKeeper::~RecoveryKeeper()
{
    if (m_copies)
        m_copies->m_keepers.removeOne(this);
}

void RecoveryKeeper::edited()
{
    if (m_copies)
        m_timer->start();
}

// Stopping the timer first lets a direct call stand in for the pending one. Settled words leave
// the file alone; otherwise a closing editor could write back the copy that stored has just
// removed. With no unsaved words, the copy is removed.
void RecoveryKeeper::keepNow()
{
    m_timer->stop();
    if (!m_copies)
        return;
    const std::optional<QJsonObject> unsaved = m_snapshot();
    if (unsaved && settled(*unsaved))
        return;
    if (unsaved)
        m_copies->put(m_editor, m_recordID, *unsaved);
    else
        m_copies->remove(m_editor, m_recordID);
}

// The flag is needed because an empty object can itself be a snapshot and would equal the initial
// settled words. Any difference in the content makes it unsaved again.
bool RecoveryKeeper::settled(const QJsonObject& unsaved) const { return m_settled && unsaved == m_settledWords; }

void RecoveryKeeper::stored()
{
    // A timer left running could fire after the removal and write the copy again.
    m_timer->stop();
    if (m_copies)
        m_copies->remove(m_editor, m_recordID);
    // An editor may still show the stored words as unsaved while it closes; they are not.
    const std::optional<QJsonObject> unsaved = m_snapshot();
    m_settled = unsaved.has_value();
    m_settledWords = unsaved.value_or(QJsonObject());
}

void RecoveryKeeper::discarded() { stored(); }

void RecoveryKeeper::answeredByKeeping()
{
    // The copy must be written before the words are settled, since keepNow skips settled words.
    // Unlike stored, this leaves the copy in the file while holdsUnsaved turns false for the same
    // words.
    keepNow();
    const std::optional<QJsonObject> unsaved = m_snapshot();
    m_settled = unsaved.has_value();
    m_settledWords = unsaved.value_or(QJsonObject());
}

bool RecoveryKeeper::holdsUnsaved() const
{
    const std::optional<QJsonObject> unsaved = m_snapshot();
    return unsaved && !settled(*unsaved);
}

bool RecoveryKeeper::isPending() const { return m_timer->isActive(); }

// Hands over the waiting restore once, and only to the keeper whose editor and record both match;
// for others it stays waiting. The content is copied out before the reset destroys it.
std::optional<QJsonObject> RecoveryKeeper::takeRestore()
{
    if (!m_copies || !m_copies->m_restoring || m_copies->m_restoring->editor != m_editor
        || m_copies->m_restoring->recordID != m_recordID)
        return std::nullopt;
    const QJsonObject content = m_copies->m_restoring->content;
    m_copies->m_restoring.reset();
    return content;
}

} // namespace quillmere
