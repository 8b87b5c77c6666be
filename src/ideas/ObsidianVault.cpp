/*
 * Lists and reads Markdown notes in a vault folder without following symbolic links below it.
 * connectedVault takes the folder from the settings, and the constructor checks and resolves it.
 * list walks the tree through open directory descriptors and returns the newest matches, while
 * preview reads each chosen note, hashes its bytes and cleans its text. Both apply the path rules
 * in parts, so a listed id also passes them when it is read.
 */
#include "ideas/ObsidianVault.h"

#include "base/UnicodeText.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::ideas {
namespace {

[[noreturn]] void fail(const char* sentence) { throw WorkspaceError(QString::fromUtf8(sentence)); }

// The file system's own words for errno, as one sentence.
[[noreturn]] void failWithErrno(int error)
{
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (!text.endsWith(u'.'))
        text += u'.';
    throw WorkspaceError(text);
}

// A descriptor closed when the scope ends.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// A folder that was replaced by a link or a file since it was examined fails to open with these
// flags.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

QString modificationTime(const struct stat& info)
{
    // Nanoseconds are cut to whole milliseconds: 5 s and 1,999,999 ns give 5001.
    const qint64 ms = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return workspaceTimestamp(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}

bool validNotePath(const QString& id)
{
    try {
        ObsidianVault::parts(id);
        return true;
    } catch (const WorkspaceError&) {
        return false;
    }
}

QString titleOf(const QString& id)
{
    const QString last = id.section(u'/', -1);
    const qsizetype dot = last.lastIndexOf(u'.');
    // Only the last extension goes: "work/Plan.v2.md" becomes "Plan.v2". A name whose only dot
    // comes first stays whole.
    return dot > 0 ? last.left(dot) : last;
}

// The state of one walk, shared by all levels of the recursion: the limits apply to the whole
// tree, and `stopped` ends the parent folders' loops too.
struct Walk {
    QList<VaultNote> notes;
    int examined = 0;
    bool limited = false;
    bool stopped = false;

    // Visits the entries of the open folder `fd` at `depth` (the vault's own entries are at 1);
    // `prefix` is the folder's relative path with a trailing "/", empty for the vault.
    void folder(int fd, const QString& prefix, int depth)
    {
        // The stream takes over the descriptor, and closedir closes it. Only when this call fails
        // must it be closed by hand.
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        while (!stopped) {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry)
                break;
            const char* raw = entry->d_name;
            // Hidden entries (and "." and "..") are never visited.
            if (raw[0] == '.')
                continue;
            // Tested when a further visible entry turns up, so a vault that holds exactly the
            // maximum is not reported as limited.
            if (examined >= ObsidianVault::maxEntries || notes.size() >= ObsidianVault::maxCollected) {
                limited = true;
                stopped = true;
                break;
            }
            ++examined;
            struct stat info {};
            if (::fstatat(::dirfd(dir), raw, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                // Saved first, because closedir may overwrite errno.
                const int error = errno;
                ::closedir(dir);
                failWithErrno(error);
            }
            const QString name = QFile::decodeName(raw);
            // Entries below the depth limit are skipped one by one, and the first of them marks
            // the listing as incomplete.
            const bool tooDeep = depth > ObsidianVault::maxDepth;
            if (S_ISLNK(info.st_mode) || ObsidianVault::excluded(name) || tooDeep) {
                if (tooDeep)
                    limited = true;
                continue;
            }
            const QString id = prefix + name;
            if (S_ISDIR(info.st_mode)) {
                const int child = ::openat(::dirfd(dir), raw, folderFlags);
                // An unreadable folder is passed over.
                if (child >= 0) {
                    // An error from a deeper folder passes through here, and each level closes its
                    // own stream on the way up.
                    try {
                        folder(child, id + u'/', depth + 1);
                    } catch (...) {
                        ::closedir(dir);
                        throw;
                    }
                }
                continue;
            }
            // Files that are not Markdown notes drop out through the path rules, but they have
            // already counted toward the entry limit.
            if (!S_ISREG(info.st_mode) || info.st_size > ObsidianVault::maxNoteBytes || !validNotePath(id))
                continue;
            notes.append({id, titleOf(name), qint64(info.st_size), modificationTime(info)});
        }
        ::closedir(dir);
    }
};

QString cleanText(const QByteArray& bytes)
{
    // Stateless makes a character cut off at the end an error instead of kept state.
    // ConvertInitialBom leaves a leading byte order mark in the text, which is why it is removed
    // below.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        fail("Choose UTF-8 Markdown notes.");
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Done before the frontmatter test, which would otherwise miss a block with Windows line
    // endings.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Frontmatter counts only from the very first line. In "---", "tags: a", "---", "Body" the
    // closing line is index 2 and "Body" remains.
    if (text.startsWith(QStringLiteral("---\n"))) {
        const QStringList lines = text.split(u'\n');
        qsizetype closing = -1;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QStringView line(lines[i]);
            while (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t'))
                line = line.mid(1);
            while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t'))
                line.chop(1);
            if (line == u"---" || line == u"...") {
                closing = i;
                break;
            }
        }
        // A note that opens with "---" and has no later closing line is refused, even if the
        // dashes were meant as a rule.
        if (closing < 0)
            fail("Close the selected note’s frontmatter block before previewing it.");
        text = lines.mid(closing + 1).join(u'\n');
    }
    return text.trimmed();
}

} // namespace

QJsonObject VaultNote::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("title"), title}, {QStringLiteral("bytes"), bytes},
            {QStringLiteral("modifiedAt"), modifiedAt}};
}

QJsonObject VaultPreview::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("title"), title}, {QStringLiteral("text"), text},
            {QStringLiteral("hash"), hash}};
}

ObsidianVault::ObsidianVault(const QString& path)
{
    if (!path.startsWith(u'/'))
        fail("Choose an Obsidian vault in Settings.");
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        failWithErrno(errno);
    // Just the vault folder itself may not be a link; links among its parent folders are allowed
    // and resolved below.
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode))
        fail("Choose a vault folder without a symbolic link.");
    const QString resolved = QFileInfo(path).canonicalFilePath();
    m_root = QDir::cleanPath(resolved.isEmpty() ? path : resolved);
}

bool ObsidianVault::excluded(const QString& name)
{
    static const QSet<QString> names{QStringLiteral("node_modules"), QStringLiteral("attachments"),
                                     QStringLiteral("assets"), QStringLiteral("images")};
    return names.contains(name.toLower());
}

QStringList ObsidianVault::parts(const QString& id)
{
    const QStringList components = id.split(u'/');
    // The limit counts UTF-8 bytes, not characters.
    bool valid = id.toUtf8().size() <= 1000 && id.toLower().endsWith(QStringLiteral(".md")) && !id.contains(u'\\')
        && !id.contains(QChar(0));
    for (const QString& component : components) {
        // Empty parts rule out leading and doubled slashes; the dot test rules out "." and ".." as
        // well as hidden names, so an id cannot climb out of the vault.
        if (component.isEmpty() || component.startsWith(u'.') || excluded(component))
            valid = false;
    }
    if (!valid)
        fail("Choose a Markdown note within the connected vault.");
    return components;
}

VaultListing ObsidianVault::list(const QString& query) const
{
    const int root = ::open(QFile::encodeName(m_root).constData(), folderFlags);
    if (root < 0)
        fail("Couldn’t read the vault folder.");
    Walk walk;
    // The walk takes over the descriptor and closes it, so it must not be closed here.
    walk.folder(root, QString(), 1);

    const QString needle = unicodeText::leadingCharacters(query, 200);
    QList<VaultNote> kept;
    for (const VaultNote& note : std::as_const(walk.notes)) {
        if (needle.isEmpty() || note.id.contains(needle, Qt::CaseInsensitive))
            kept.append(note);
    }
    // The timestamps are compared as text, so newest first relies on workspaceTimestamp giving
    // text that sorts in time order. Equal times keep the order of the walk.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const VaultNote& a, const VaultNote& b) { return a.modifiedAt > b.modifiedAt; });
    if (kept.size() > maxListed)
        kept.resize(maxListed);
    // The count covers all collected notes, before the query and the cut to maxListed.
    return {kept, int(walk.notes.size()), walk.limited};
}

QByteArray ObsidianVault::read(const QString& id) const
{
    const QStringList components = parts(id);
    Descriptor current(::open(QFile::encodeName(m_root).constData(), folderFlags));
    if (current.get() < 0)
        fail("Couldn’t open the selected vault.");
    for (qsizetype i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        // O_NONBLOCK keeps the open from waiting if the name belongs to a pipe; the check for a
        // regular file below then refuses it.
        const int flags = last ? (O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC) : folderFlags;
        const int next = ::openat(current.get(), QFile::encodeName(components[i]).constData(), flags);
        if (next < 0)
            fail("The selected note is unavailable or linked.");
        // The parent is closed only now, since openat needed it to find the child.
        current.reset(next);
    }
    struct stat before {};
    if (::fstat(current.get(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_size > maxNoteBytes)
        fail("Choose a regular Markdown note up to 256 KB.");
    // One byte more than allowed, so that a note growing past the limit during the read shows up
    // as a size mismatch.
    QByteArray bytes(maxNoteBytes + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(current.get(), bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failWithErrno(errno);
        }
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    // Size and modification time must match those from before the read, and so must the number of
    // bytes read; otherwise the bytes could mix two states of the note.
    struct stat after {};
    if (::fstat(current.get(), &after) != 0 || after.st_size != before.st_size
        || after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec
        || filled != before.st_size)
        fail("The note changed while opening. Preview it again.");
    return bytes;
}

VaultPreviews ObsidianVault::preview(const QStringList& ids) const
{
    // Duplicates make the set smaller than the list and are refused.
    if (ids.isEmpty() || ids.size() > maxPreviewed || QSet<QString>(ids.begin(), ids.end()).size() != ids.size())
        fail("Choose one to eight different vault notes.");
    VaultPreviews result;
    for (const QString& id : ids) {
        const QByteArray bytes = read(id);
        // Hashed before cleaning, so a change in the frontmatter or line endings alters the hash
        // even when the shown text stays the same.
        const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        const QString text = cleanText(bytes);
        // The total runs across all notes and counts UTF-16 units, so an emoji outside the basic
        // plane counts as two. Going over the limit fails the whole preview.
        result.characters += text.size();
        if (result.characters > maxPreviewCharacters)
            fail("Choose fewer or shorter notes (up to 48,000 characters).");
        result.notes.append({id, titleOf(id), text, hash});
    }
    return result;
}

ObsidianVault connectedVault(const Workspace& workspace, bool agent)
{
    const QJsonValue stored = workspace.settings().value(QStringLiteral("obsidianVault"));
    const QJsonObject config = stored.toObject();
    const bool hasPath = stored.isObject() && config.value(QStringLiteral("path")).isString();
    // Agents need the JSON value true; a string or a number does not count. They get the same
    // message whether the path or the permission is missing.
    if (!hasPath || (agent && config.value(QStringLiteral("allowAgents")) != QJsonValue(true))) {
        if (agent)
            fail("Allow agent access to the connected vault in Settings.");
        fail("Connect an Obsidian vault in Settings.");
    }
    return ObsidianVault(config.value(QStringLiteral("path")).toString());
}

} // namespace quillmere::ideas
