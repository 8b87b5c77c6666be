#pragma once
// Read-only access to one folder of Markdown notes (an Obsidian vault): a bounded listing of the
// notes whose paths match a search, newest first; clean-text previews of up to eight chosen notes
// with a SHA-256 fingerprint of each; and the one safe read under both. A note is opened one path
// component at a time from the vault's own descriptor without following links, non-blocking (a
// FIFO never hangs the caller), and checked with fstat before and after the read, so a link out
// of the vault, a device, an oversized note or a note that changed mid-read is refused. Nothing is
// cached and nothing is written: every call walks or reads the folder afresh.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillmere {
class Workspace;
}

namespace quillmere::ideas {

// One listed note. `id` is its path relative to the vault, components joined by "/".
struct VaultNote {
    QString id;
    QString title;
    qint64 bytes = 0;
    // The content modification time as a workspace timestamp.
    QString modifiedAt;

    QJsonObject toJson() const;
};

// One previewed note: the cleaned body and the SHA-256 of its raw bytes (64 lower-case hex digits).
struct VaultPreview {
    QString id;
    QString title;
    QString text;
    QString hash;

    QJsonObject toJson() const;
};

struct VaultListing {
    // At most 200, newest first.
    QList<VaultNote> notes;
    // Notes the walk collected before the query was applied (at most 5,000).
    int total = 0;
    // The walk stopped early or passed over entries that were too deep.
    bool limited = false;
};

struct VaultPreviews {
    QList<VaultPreview> notes;
    // The length of every text together, in UTF-16 units.
    qsizetype characters = 0;
};

class ObsidianVault {
public:
    // The bounds of a walk and of one note.
    static constexpr int maxEntries = 20000;
    static constexpr int maxCollected = 5000;
    static constexpr int maxDepth = 20;
    static constexpr int maxListed = 200;
    static constexpr qint64 maxNoteBytes = 262144;
    static constexpr int maxPreviewed = 8;
    static constexpr qsizetype maxPreviewCharacters = 48000;

    // Opens the folder at `path` (absolute). Throws "Choose an Obsidian vault in Settings." for a
    // relative path, "Choose a vault folder without a symbolic link." for a link or a non-folder,
    // or the file system's own sentence when the folder cannot be looked at. Links in its parent
    // folders are resolved into `root`.
    explicit ObsidianVault(const QString& path);

    const QString& root() const { return m_root; }

    // The notes whose relative path contains the first 200 characters of `query` (any case),
    // newest first, at most 200.
    VaultListing list(const QString& query) const;
    // Previews of 1 to 8 different notes, in the order given; throws the first failing note's
    // sentence and returns nothing partial.
    VaultPreviews preview(const QStringList& ids) const;
    // The note's bytes after every safety check.
    QByteArray read(const QString& id) const;
    // The components of a valid note identifier, or "Choose a Markdown note within the connected vault.".
    static QStringList parts(const QString& id);
    // Whether a file or folder name (any case) is never walked into or listed.
    static bool excluded(const QString& name);

private:
    QString m_root;
};

// The vault the writer connected in Settings (the setting obsidianVault). For the window it needs a
// stored path ("Connect an Obsidian vault in Settings."); for an agent also the writer's permission
// ("Allow agent access to the connected vault in Settings."). Errors opening the folder pass on.
ObsidianVault connectedVault(const Workspace& workspace, bool agent);

} // namespace quillmere::ideas
