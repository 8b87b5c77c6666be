#pragma once
// What the writer worked on during the last two days, gathered from up to four local sources into
// short work references: the Git history of a project folder (git as a child process, bounded in
// time and output), the session recaps that Claude Code and Codex keep on this computer for that
// folder, and recently changed notes of a notes folder (read through the vault reader). Everything
// is read only. A source that cannot be read adds its name to the result's unavailable list and
// leaves the others alone; a source that simply is not there (a folder that is no repository or
// has no commits yet, an agent that was never used here) gives nothing and is no failure.

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere {
class ProcessRunner;
}

namespace quillmere::ideas {

struct WorkReference {
    enum class Origin { git, claude, codex, notes };

    // At most 200 characters.
    QString title;
    // At most 750 characters when collected; callers may let the writer edit it.
    QString text;
    Origin origin = Origin::git;
    QDateTime at;

    bool operator==(const WorkReference&) const = default;
};

// "Git commit", "Claude Code recap", "Codex recap", "Obsidian notes": the label shown and stored.
QString rawValue(WorkReference::Origin origin);
std::optional<WorkReference::Origin> workOriginFromRaw(const QString& text);

class WorkContext {
public:
    struct Result {
        // Newest first.
        QList<WorkReference> items;
        // Of "Git", "Claude", "Codex", "Obsidian notes", in that order.
        QStringList unavailable;
    };

    // The bounds of the sources.
    static constexpr qint64 recentSeconds = 172800;
    static constexpr int gitCommits = 12;
    static constexpr qint64 gitOutputLimit = 64000;
    static constexpr int gitSeconds = 3;
    static constexpr int agentReferences = 12;
    static constexpr int claudeEntries = 1500;
    static constexpr qint64 claudeFileLimit = 2097152;
    static constexpr qint64 codexTail = 192000;
    static constexpr int notesPreviewed = 8;

    // For the current user: Claude Code's sessions under $XDG_CONFIG_HOME/claude when that folder
    // exists, else under ~/.claude; Codex's folder is $CODEX_HOME or ~/.codex.
    WorkContext(const QDateTime& now, const QString& home);
    // With the agents' folders named outright.
    WorkContext(const QDateTime& now, QString claudeRoot, QString codexRoot);

    const QDateTime& cutoff() const { return m_cutoff; }
    const QString& claudeRoot() const { return m_claudeRoot; }
    const QString& codexRoot() const { return m_codexRoot; }

    // Every source of the folders given, newest first, at most `limit`. Git runs as a child of
    // `processes`; the files and the Codex database are read on a worker thread. Never throws.
    QCoro::Task<Result> collect(ProcessRunner& processes, std::optional<QString> code, std::optional<QString> notes,
                                int limit) const;

    // The readers, for a folder with its links resolved. Each throws one sentence when its source
    // cannot be read.
    QCoro::Task<QList<WorkReference>> git(ProcessRunner& processes, QString folder) const;
    QList<WorkReference> claude(const QString& folder) const;
    QList<WorkReference> codex(const QString& folder) const;
    QList<WorkReference> notes(const QString& folder) const;

    // The final message of a Codex session log at `path`, which must lie within `root` before
    // and after its links are resolved; none otherwise.
    static std::optional<QString> codexRecap(const QString& path, const QString& root);
    // At most `limit` bytes of a regular file opened without following a link, from its end when
    // `tail`; a whole read of a larger file fails.
    static QByteArray readRegular(const QString& path, qint64 limit, bool tail);
    // Whether `path`, standardized, is `folder` or lies inside it.
    static bool within(const QString& path, const QString& folder);

private:
    QDateTime m_cutoff;
    QString m_claudeRoot;
    QString m_codexRoot;
};

} // namespace quillmere::ideas
