/*
 * Gathers recent traces of work as short references from Git history, Claude Code sessions,
 * Codex's local database and an Obsidian vault. The constructor fixes one cutoff time that the
 * four readers share, and collect runs them: Git first through the process runner, then the other
 * three on a worker thread. A reader that throws costs only its own source, whose name goes into
 * the unavailable list, while a single bad session, rollout or note is skipped within its reader.
 * What remains is filtered, sorted newest first across the sources and cut to the caller's limit.
 */
#include "ideas/WorkContext.h"

#include "base/IsoTime.h"
#include "base/UnicodeText.h"
#include "ideas/ObsidianVault.h"
#include "model/ScheduleDate.h"
#include "platform/process/ProcessRunner.h"
#include "workspace/WorkspaceDatabase.h"
#include "workspace/WorkspaceError.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace quillmere::ideas {
namespace {

[[noreturn]] void fail(const QString& sentence) { throw WorkspaceError(sentence); }

// Takes the error number as an argument so that the caller reads errno before another call can
// overwrite it. A full stop is added only where the system's text lacks one.
QString systemSentence(int error)
{
    QString text = QString::fromLocal8Bit(std::strerror(error));
    return text.endsWith(u'.') ? text : text + u'.';
}

// Trimmed and cut to its first `limit` characters as a reader counts them.
QString textRule(const QString& text, qsizetype limit) { return unicodeText::leadingCharacters(text.trimmed(), limit); }

// Every reader builds its results here, so the 200 and 750 character bounds hold for each source.
WorkReference reference(const QString& title, const QString& text, WorkReference::Origin origin, const QDateTime& at)
{
    return {textRule(title, 200), textRule(text, 750), origin, at};
}

void newestFirst(QList<WorkReference>& references)
{
    // The sort is stable, so references with equal times keep the order in which they were
    // gathered.
    std::stable_sort(references.begin(), references.end(),
                     [](const WorkReference& a, const WorkReference& b) { return a.at > b.at; });
}

// Git's strict ISO dates carry an offset with a colon ("+02:00"); the shared parser takes "+0200".
std::optional<QDateTime> gitDate(QString text)
{
    // For "2024-05-01T10:00:00+02:00" the sign is sixth from the end and the colon third, so the
    // text becomes "2024-05-01T10:00:00+0200". A date ending in "Z" has no sign there and passes
    // unchanged.
    if (text.size() > 6 && (text[text.size() - 6] == u'+' || text[text.size() - 6] == u'-') && text[text.size() - 3] == u':')
        text.remove(text.size() - 3, 1);
    return isotime::parseEither(text, isotime::Zone::utcOrOffset);
}

// The cutoff in whole seconds: git reads a fractional part of --since as some other date, so the
// bound is rounded down here and each commit's own date is held against the exact cutoff.
QString gitSince(const QDateTime& cutoff)
{
    return QDateTime::fromSecsSinceEpoch(cutoff.toSecsSinceEpoch(), Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

QString gitProgram()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("git"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/git") : found;
}

const QString gitUnreadable = QStringLiteral("Couldn’t read recent Git activity.");

// Git runs with no configuration that could name a program: no system or user file, nothing
// passed down in GIT_* variables, and the repository's own settings that start one (signature
// checks through gpg.program, a file-system monitor, hooks) overridden on the command line,
// which wins over every file.
QProcessEnvironment gitEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QStringList names = environment.keys();
    // The inherited GIT_ variables have to go before the inserts below, since the loop would
    // otherwise remove the new ones as well.
    for (const QString& name : names) {
        if (name.startsWith(QStringLiteral("GIT_")))
            environment.remove(name);
    }
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
    // With prompts off, git fails instead of waiting for credentials that nobody can type here.
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    return environment;
}

ProcessRequest gitRequest(const QStringList& arguments)
{
    ProcessRequest request;
    request.program = gitProgram();
    // The -c pairs must stand before the subcommand, so callers pass only what follows them,
    // starting with git's remaining global options.
    request.arguments = QStringList{QStringLiteral("-c"), QStringLiteral("log.showSignature=false"),
                                    QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"),
                                    QStringLiteral("-c"), QStringLiteral("core.hooksPath=/dev/null")}
        + arguments;
    request.environment = gitEnvironment();
    request.outputLimit = WorkContext::gitOutputLimit;
    request.timeLimit = std::chrono::seconds(WorkContext::gitSeconds);
    request.killGrace = 200ms;
    request.discardStandardError = true;
    return request;
}

QString configHomeClaude(const QString& home)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The variable counts only when it is absolute and already has a claude folder. Otherwise the
    // sessions are looked for under the home folder, even if the variable is set.
    if (config.startsWith(u'/') && QFileInfo(config + QStringLiteral("/claude")).isDir())
        return config + QStringLiteral("/claude/claude-code-sessions");
    return home + QStringLiteral("/.claude/claude-code-sessions");
}

QString codexHome(const QString& home)
{
    const QString configured = qEnvironmentVariable("CODEX_HOME");
    return configured.startsWith(u'/') ? configured : home + QStringLiteral("/.codex");
}

QString resolved(const QString& path)
{
    // canonicalFilePath is empty for a path that doesn't exist, and the cleaned spelling is then
    // used so that comparisons still have a value to work with.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? path : canonical);
}

// Whether the folder or one above it holds a repository (a ".git" folder, or the file a linked
// work tree has there).
bool insideRepository(const QString& folder)
{
    for (QDir dir(folder);; ) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral(".git"))))
            return true;
        // cdUp fails at the file system root, which is what ends the loop.
        if (!dir.cdUp())
            return false;
    }
}

// A depth-first walk of Claude Code's sessions folder, bounded in entries and depth.
struct ClaudeWalk {
    // Both references belong to the caller, so a walk must not outlive the context and folder it
    // was made with.
    const WorkContext& context;
    const QString& folder;
    QList<WorkReference> found;
    int examined = 0;

    // Takes ownership of fd: fdopendir adopts it and closedir releases it, and it is closed by
    // hand only when fdopendir fails. The count in examined is shared by the whole recursion, so
    // one crowded folder can use up the allowance of those after it.
    void visit(int fd, const QString& path, int depth)
    {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        while (examined < WorkContext::claudeEntries) {
            const dirent* entry = ::readdir(dir);
            if (!entry)
                break;
            if (entry->d_name[0] == '.')
                continue;
            // Counted before any check, so links, old files and unrelated names use up the
            // allowance too. Only names starting with a dot are free.
            ++examined;
            struct stat info {};
            // The root is visited with depth 1, so a file two folders down (depth 3) is still
            // read, while everything in a folder one level deeper is passed over.
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(info.st_mode) || depth >= 4)
                continue;
            const QString name = QFile::decodeName(entry->d_name);
            const QString child = path + u'/' + name;
            if (S_ISDIR(info.st_mode)) {
                // O_NOFOLLOW and O_DIRECTORY repeat the check at the moment of opening: if the
                // entry was swapped for a link after fstatat, the open fails and the folder is
                // skipped.
                const int next = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (next >= 0)
                    visit(next, child, depth + 1);
                continue;
            }
            const qint64 modified = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
            // The file's own time is a cheap first filter that spares opening old sessions. The
            // activity time inside the file is held against the cutoff again in read.
            if (!S_ISREG(info.st_mode) || !name.startsWith(QStringLiteral("local_")) || QFileInfo(name).suffix() != QLatin1String("json")
                || info.st_size > WorkContext::claudeFileLimit || QDateTime::fromMSecsSinceEpoch(modified, Qt::UTC) < context.cutoff())
                continue;
            read(child);
        }
        ::closedir(dir);
    }

    void read(const QString& path)
    {
        QByteArray bytes;
        try {
            // Any failure to read drops this one session only, so a file that vanishes during the
            // walk doesn't make the whole source unavailable.
            bytes = WorkContext::readRegular(path, WorkContext::claudeFileLimit, false);
        } catch (const std::exception&) {
            return;
        }
        const QJsonObject session = QJsonDocument::fromJson(bytes).object();
        const QJsonValue cwd = session.value(QStringLiteral("cwd"));
        // Invalid JSON gives an empty object, so its missing cwd ends here as well. The folder
        // comparison works on the text of the path and resolves no links in cwd.
        if (!cwd.isString() || !cwd.toString().startsWith(u'/') || !WorkContext::within(cwd.toString(), folder))
            return;
        const QJsonValue last = session.value(QStringLiteral("lastActivityAt"));
        const QJsonValue title = session.value(QStringLiteral("title"));
        if (!last.isDouble() || !std::isfinite(last.toDouble()) || !title.isString())
            return;
        // The wrap-up description is preferred and the older-style fallback is read only when that
        // isn't text. Missing objects read as empty ones, so neither lookup needs a check of its
        // own.
        QJsonValue recap = session.value(QStringLiteral("turnWrapUp")).toObject().value(QStringLiteral("description"));
        if (!recap.isString())
            recap = session.value(QStringLiteral("postTurnSummary")).toObject().value(QStringLiteral("status_detail"));
        if (!recap.isString())
            return;
        // lastActivityAt is taken as milliseconds since 1970: 1700000000000 is 2023-11-14 22:13:20
        // UTC.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(last.toDouble())), Qt::UTC);
        if (at < context.cutoff())
            return;
        found.append(reference(title.toString(), recap.toString(), WorkReference::Origin::claude, at));
    }
};

// The Codex state database with the largest number directly in `root`; empty when there is none.
// Throws the system's sentence when the folder cannot be listed, other than for a missing one.
std::optional<QString> codexDatabase(const QString& root)
{
    DIR* dir = ::opendir(QFile::encodeName(root).constData());
    if (!dir) {
        // A missing folder means there is no history to read, while any other failure is thrown so
        // that the source is reported as unavailable.
        if (errno == ENOENT)
            return std::nullopt;
        fail(systemSentence(errno));
    }
    std::optional<QString> best;
    qint64 bestNumber = -1;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!name.endsWith(QStringLiteral(".sqlite")) || !name.startsWith(QStringLiteral("state_")))
            continue;
        // Six characters of prefix and seven of suffix are taken off: "state_12.sqlite" has 15
        // characters, which leaves the two of "12".
        const QString digits = name.mid(6, name.size() - 6 - 7);
        bool ok = false;
        const qint64 number = digits.toLongLong(&ok, 10);
        // toLongLong also accepts surrounding spaces, so the characters are checked one by one as
        // well.
        if (!ok || digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() || c == u'-' || c == u'+'; }))
            continue;
        // Numbers are compared as values, so 10 beats 9, which a comparison of names would
        // reverse. Starting from -1 lets 0 win but no negative number.
        if (number > bestNumber) {
            bestNumber = number;
            best = root + u'/' + name;
        }
    }
    ::closedir(dir);
    return best;
}

const QString codexUnreadable = QStringLiteral("Couldn’t read Codex’s local history.");

} // namespace

QString rawValue(WorkReference::Origin origin)
{
    switch (origin) {
    case WorkReference::Origin::git:
        return QStringLiteral("Git commit");
    case WorkReference::Origin::claude:
        return QStringLiteral("Claude Code recap");
    case WorkReference::Origin::codex:
        return QStringLiteral("Codex recap");
    case WorkReference::Origin::notes:
        return QStringLiteral("Obsidian notes");
    }
    // Reached only by a value outside the enumerators. The switch has no default.
    return {};
}

std::optional<WorkReference::Origin> workOriginFromRaw(const QString& text)
{
    // Searches through rawValue, so the spellings are kept in one place. A new origin has to be
    // added to this list too, or its text won't be recognised.
    for (auto origin : {WorkReference::Origin::git, WorkReference::Origin::claude, WorkReference::Origin::codex,
                        WorkReference::Origin::notes}) {
        if (rawValue(origin) == text)
            return origin;
    }
    return std::nullopt;
}

WorkContext::WorkContext(const QDateTime& now, const QString& home)
    : WorkContext(now, configHomeClaude(home), codexHome(home))
{
}

// The cutoff is worked out once, so all readers of this context use the same moment however long a
// collection takes.
WorkContext::WorkContext(const QDateTime& now, QString claudeRoot, QString codexRoot)
    : m_cutoff(now.addSecs(-recentSeconds))
    , m_claudeRoot(std::move(claudeRoot))
    , m_codexRoot(std::move(codexRoot))
{
}

// Compares cleaned text only and resolves no links, so a caller that cares about them must pass
// resolved paths.
bool WorkContext::within(const QString& path, const QString& folder)
{
    const QString clean = QDir::cleanPath(path);
    const QString base = QDir::cleanPath(folder);
    // Adding a slash to "/" would give "//", which no cleaned path starts with, so the root needs
    // its own case.
    if (base == QLatin1String("/"))
        return clean.startsWith(u'/');
    // The added slash keeps siblings apart: "/work/app2" starts with "/work/app" but not with
    // "/work/app/".
    return clean == base || clean.startsWith(base + u'/');
}

QByteArray WorkContext::readRegular(const QString& path, qint64 limit, bool tail)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOFOLLOW refuses a
    // link as the last component of the path.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("Couldn’t open a work recap."));
    // Closes the descriptor on every way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // The check is made on the open descriptor, so it describes the very file that is read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        fail(QStringLiteral("A work recap is unavailable or too large."));
    if (tail) {
        // Starts at the last limit bytes, or at 0 for a shorter file. With a limit of 100, a file
        // of 250 bytes is read from byte 150.
        if (::lseek(fd, std::max<off_t>(0, info.st_size - limit), SEEK_SET) < 0)
            fail(systemSentence(errno));
    } else if (info.st_size > limit) {
        fail(QStringLiteral("A work recap is unavailable or too large."));
    }
    QByteArray bytes(limit, Qt::Uninitialized);
    qsizetype filled = 0;
    // One read may return less than was asked, so the loop goes on until the end of the file or
    // the limit. A file that grows after fstat therefore can't exceed the buffer.
    while (filled < limit) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(limit - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(systemSentence(errno));
        }
        if (got == 0)
            break;
        filled += got;
    }
    // Cuts off the uninitialised rest of the buffer when the file was shorter than the limit.
    bytes.truncate(filled);
    return bytes;
}

QCoro::Task<QList<WorkReference>> WorkContext::git(ProcessRunner& processes, QString folder) const
{
    // A project folder that is gone (moved or deleted) is a source that cannot be read.
    if (!QFileInfo(folder).isDir())
        fail(gitUnreadable);
    // A folder that is no work tree, or one without a commit yet, has no history to read.
    const QStringList probe{QStringLiteral("--no-optional-locks"), QStringLiteral("-C"), folder,
                            QStringLiteral("rev-parse"), QStringLiteral("-q"), QStringLiteral("--verify"), QStringLiteral("HEAD")};
    // Asks first whether HEAD names a commit, because a failing log alone wouldn't tell an empty
    // history from an unreadable one.
    const ProcessResult head = co_await processes.run(gitRequest(probe));
    if (!head.started)
        fail(head.errorString);
    if (head.timedOut || head.outputLimitReached)
        fail(gitUnreadable);
    if (head.exitCode != 0 || head.exitStatus != QProcess::NormalExit) {
        // No commit yet answers 1; a repository git refuses to read (damaged, or not trusted) is
        // unavailable rather than empty.
        const bool noCommit = head.exitStatus == QProcess::NormalExit && head.exitCode == 1;
        // For other failures the search for ".git" decides: a plain folder has no history and
        // gives an empty list, but a folder within a repository has one that git couldn't read.
        if (noCommit || !insideRepository(folder))
            co_return {};
        fail(gitUnreadable);
    }

    // The final "." limits the log to commits that touch this folder, which matters when the
    // project is a subfolder of a larger repository. The 0x1F byte separates the author date from
    // the subject, which %s keeps on one line.
    const QStringList arguments{QStringLiteral("--no-optional-locks"), QStringLiteral("-C"), folder, QStringLiteral("log"),
                                QStringLiteral("--no-show-signature"), QStringLiteral("--since=") + gitSince(m_cutoff), QStringLiteral("--no-merges"),
                                QStringLiteral("-n"), QString::number(gitCommits), QStringLiteral("--format=%aI%x1f%s"),
                                QStringLiteral("--"), QStringLiteral(".")};
    const ProcessResult log = co_await processes.run(gitRequest(arguments));
    if (!log.started)
        fail(log.errorString);
    if (!log.succeeded())
        fail(gitUnreadable);

    QList<WorkReference> found;
    const QStringList lines = QString::fromUtf8(log.standardOutput).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const qsizetype separator = line.indexOf(QChar(0x1F));
        // Empty pieces are left out, so a leading separator or an empty subject leaves one piece.
        QString date = separator < 0 ? line : line.left(separator);
        QString subject = separator < 0 ? QString() : line.mid(separator + 1);
        while (subject.startsWith(QChar(0x1F)))
            subject.remove(0, 1);
        if (date.isEmpty() || subject.isEmpty())
            continue;
        const std::optional<QDateTime> at = gitDate(date);
        // --since goes by the commit date but the format prints the author date, so a month-old
        // commit rebased yesterday gets through git's filter and may be dropped here.
        if (!at || *at < m_cutoff)
            continue;
        // A commit offers only its subject, so it serves as title and text alike, cut to their
        // different lengths.
        found.append(reference(subject, subject, WorkReference::Origin::git, at->toUTC()));
    }
    co_return found;
}

QList<WorkReference> WorkContext::claude(const QString& folder) const
{
    // There is no O_NOFOLLOW here, so the sessions folder itself may be a link, unlike the entries
    // below it.
    const int fd = ::open(QFile::encodeName(m_claudeRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // Claude Code never ran on this computer: nothing to read.
        if (errno == ENOENT)
            return {};
        fail(QStringLiteral("Couldn’t read Claude recaps."));
    }
    ClaudeWalk walk{*this, folder, {}, 0};
    // The walk takes over the descriptor, so it must not be closed here.
    walk.visit(fd, m_claudeRoot, 1);
    // The walk finds sessions in directory order, so they have to be sorted before the cut or
    // recent ones could be lost.
    newestFirst(walk.found);
    if (walk.found.size() > agentReferences)
        walk.found.resize(agentReferences);
    return walk.found;
}

QList<WorkReference> WorkContext::codex(const QString& folder) const
{
    const std::optional<QString> file = codexDatabase(m_codexRoot);
    if (!file)
        return {};
    // Only a regular file is opened: a link in its place is refused before SQLite sees it.
    const int probe = ::open(QFile::encodeName(*file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    const bool regular = probe >= 0 && ::fstat(probe, &info) == 0 && S_ISREG(info.st_mode);
    if (probe >= 0)
        ::close(probe);
    if (!regular)
        fail(QStringLiteral("Couldn’t open Codex’s local history."));
    // The path is percent-encoded except for its slashes, because a "?" or "#" in a folder name
    // would otherwise end the path part of the URI.
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(*file, "/") + "?mode=ro";
    sqlite3* db = nullptr;
    // Another program's file: nothing its schema holds (a view in place of the table, a
    // function a view names) is trusted or run.
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK
        || !WorkspaceDatabase::harden(db)) {
        // A failed open can still leave a handle that needs closing, and closing a null one does
        // nothing.
        sqlite3_close(db);
        fail(QStringLiteral("Couldn’t open Codex’s local history."));
    }
    sqlite3_busy_timeout(db, 500);
    sqlite3_stmt* statement = nullptr;
    // instr finds the prefix literally, whereas LIKE would treat "_" and "%" in a folder name as
    // wildcards. The limit applies before the checks in the loop, so rows without a usable recap
    // can leave fewer than 12 results.
    const char* query = "SELECT title, cwd, rollout_path, updated_at FROM threads\n"
                        "WHERE (cwd = ? OR instr(cwd, ?) = 1) AND updated_at >= ?\n"
                        "ORDER BY updated_at DESC LIMIT 12";
    if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        fail(codexUnreadable);
    }
    const QByteArray path = folder.toUtf8();
    // The trailing slash keeps "/work/app2" from matching "/work/app". The root already ends in
    // one.
    const QByteArray prefix = folder == QLatin1String("/") ? QByteArray("/") : path + '/';
    sqlite3_bind_text(statement, 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, prefix.constData(), int(prefix.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 3, m_cutoff.toSecsSinceEpoch());
    const QString root = resolved(m_codexRoot);
    QList<WorkReference> found;
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        auto column = [&](int index) -> std::optional<QString> {
            if (sqlite3_column_type(statement, index) == SQLITE_NULL)
                return std::nullopt;
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, index)));
        };
        const auto title = column(0);
        const auto cwd = column(1);
        const auto rollout = column(2);
        // The prefix test in SQL sees raw text: for the folder "/work/app" it lets
        // "/work/app/../other" through, which within cleans to "/work/other" and refuses.
        if (!title || !cwd || !rollout || !cwd->startsWith(u'/') || !within(*cwd, folder))
            continue;
        const std::optional<QString> recap = codexRecap(*rollout, root);
        if (!recap)
            continue;
        const QDateTime at = QDateTime::fromSecsSinceEpoch(sqlite3_column_int64(statement, 3), Qt::UTC);
        found.append(reference(*title, *recap, WorkReference::Origin::codex, at));
    }
    // The statement and the database are released before the status is judged, because fail throws
    // and would skip them.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    // Any end other than SQLITE_DONE means the rows may be incomplete, so those already found are
    // given up too.
    if (status != SQLITE_DONE)
        fail(codexUnreadable);
    return found;
}

std::optional<QString> WorkContext::codexRecap(const QString& path, const QString& root)
{
    if (!path.startsWith(u'/') || !within(path, root))
        return std::nullopt;
    // The stored path comes from another program's database, so it is checked as written and again
    // with its links resolved. A link inside the root that leads elsewhere fails the second check,
    // which needs root to be resolved already.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty() || !within(real, root))
        return std::nullopt;
    QByteArray bytes;
    try {
        bytes = readRegular(real, codexTail, true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const QList<QByteArray> lines = bytes.split('\n');
    // Lines are tried from the end, so the newest message wins. The first line of the tail may be
    // cut in the middle, and then it doesn't parse and is skipped like any other unusable line.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->isEmpty())
            continue;
        const QJsonObject object = QJsonDocument::fromJson(*line).object();
        const QJsonValue payloadValue = object.value(QStringLiteral("payload"));
        if (!payloadValue.isObject())
            continue;
        const QJsonObject payload = payloadValue.toObject();
        const QString type = object.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("event_msg") && payload.value(QStringLiteral("type")) == QLatin1String("task_complete")
            && payload.value(QStringLiteral("last_agent_message")).isString())
            return payload.value(QStringLiteral("last_agent_message")).toString();
        const QJsonValue content = payload.value(QStringLiteral("content"));
        const QJsonArray items = content.toArray();
        // Accepts a final assistant message as the other form of a recap. If it has no text parts
        // the result is an empty string, which ends the search, and collect later drops that
        // reference.
        if (type == QLatin1String("response_item") && payload.value(QStringLiteral("role")) == QLatin1String("assistant")
            && payload.value(QStringLiteral("channel")) == QLatin1String("final") && content.isArray()
            && std::all_of(items.begin(), items.end(), [](const QJsonValue& item) { return item.isObject(); })) {
            QStringList texts;
            for (const QJsonValue& item : items) {
                const QJsonObject part = item.toObject();
                if (part.value(QStringLiteral("type")) == QLatin1String("output_text") && part.value(QStringLiteral("text")).isString())
                    texts << part.value(QStringLiteral("text")).toString();
            }
            return texts.join(u'\n');
        }
    }
    return std::nullopt;
}

QList<WorkReference> WorkContext::notes(const QString& folder) const
{
    const ObsidianVault vault(folder);
    const VaultListing listing = vault.list(QString());
    QList<WorkReference> found;
    int previewed = 0;
    for (const VaultNote& note : listing.notes) {
        if (previewed >= notesPreviewed)
            break;
        const std::optional<QDateTime> at = scheduleDate(note.modifiedAt);
        if (!at || *at < m_cutoff)
            continue;
        // Counted before the attempt, so notes that fail use up the allowance and the number of
        // previews tried stays bounded.
        ++previewed;
        try {
            // Each note is previewed by itself because a call with several ids throws for all of
            // them when one fails.
            const VaultPreviews previews = vault.preview({note.id});
            const VaultPreview& preview = previews.notes.first();
            found.append(reference(preview.title, preview.text, WorkReference::Origin::notes, *at));
        } catch (const std::exception&) {
            // A note that cannot be previewed is passed over.
        }
    }
    return found;
}

QCoro::Task<WorkContext::Result> WorkContext::collect(ProcessRunner& processes, std::optional<QString> code,
                                                      std::optional<QString> notes, int limit) const
{
    Result result;
    QList<WorkReference> gathered;
    std::optional<QString> folder;
    if (code) {
        // Resolved once so that the text comparisons in the Claude and Codex readers use the real
        // location of the folder.
        folder = resolved(*code);
        try {
            gathered += co_await git(processes, *folder);
        } catch (const std::exception&) {
            result.unavailable << QStringLiteral("Git");
        }
    }
    // The files and the database are read on a worker thread; the context is a value it copies.
    const WorkContext context = *this;
    // Captures copies, so the worker holds no reference to this object or to the coroutine's
    // variables.
    auto readFiles = [context, folder, notes]() {
        Result files;
        if (folder) {
            try {
                // The reader finishes before anything is appended, so a throw leaves the earlier
                // items intact and the next source is still tried.
                files.items += context.claude(*folder);
            } catch (const std::exception&) {
                files.unavailable << QStringLiteral("Claude");
            }
            try {
                files.items += context.codex(*folder);
            } catch (const std::exception&) {
                files.unavailable << QStringLiteral("Codex");
            }
        }
        if (notes) {
            try {
                files.items += context.notes(*notes);
            } catch (const std::exception&) {
                files.unavailable << QStringLiteral("Obsidian notes");
            }
        }
        return files;
    };
    const Result files = co_await QtConcurrent::run(readFiles);
    gathered += files.items;
    result.unavailable += files.unavailable;
    for (const WorkReference& item : std::as_const(gathered)) {
        // A blank title or text can come from any source, for instance a session with an empty
        // name, and such a reference isn't passed on.
        if (!item.title.isEmpty() && !item.text.isEmpty())
            result.items.append(item);
    }
    newestFirst(result.items);
    // Cut only after the common sort, so the limit keeps the newest items whatever their source. A
    // negative limit gives an empty list through the max with 0.
    if (result.items.size() > limit)
        result.items.resize(std::max(0, limit));
    co_return result;
}

} // namespace quillmere::ideas
