/*
 * Puts a skill folder (SKILL.md and an optional LICENSE) where Claude Code, Codex or Gemini CLI
 * looks under the user's home, and reports what is there already. A status looks through the
 * agent's search folders in order, and the first folder found is judged by its bytes, then by the
 * name and version in its front matter. An install uses the same judgement to decide whether to
 * stop, refuse or replace. It writes the new copy into a hidden sibling folder, moves the old copy
 * out of the way, and only then renames the new one into place. Failures are thrown as errors
 * carrying a readable sentence.
 */
#include "agents/AgentSkillInstaller.h"

#include "base/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::agents {

namespace {

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

[[noreturn]] void fail(const QString& what, const QString& path, int error)
{
    // The three-argument form of arg fills all places in one pass, so a path containing something
    // like %3 is not itself taken for a placeholder.
    throw Error(QStringLiteral("Couldn’t %1 %2 (%3).").arg(what, QDir::toNativeSeparators(path), systemReason(error)));
}

// Present when reachable, or when it is a symbolic link at all: a dangling link still occupies the name.
bool exists(const QString& path)
{
    // A failure of lstat for any reason, such as a parent folder that may not be searched, also
    // reads as absent.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Line breaks and carriage returns are not blanks here, so trimBlanks leaves them in place.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// The text without the characters `strip` accepts at either end.
template <typename Predicate>
QString trimmed(const QString& text, Predicate strip)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && strip(text[start]))
        ++start;
    while (end > start && strip(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString trimBlanks(const QString& text) { return trimmed(text, isBlank); }

QString trimQuotes(const QString& text)
{
    return trimmed(text, [](QChar c) { return c == u'"' || c == u'\''; });
}

// Lines end at a line feed that does not follow a carriage return.
QStringList frontMatterLines(const QString& text)
{
    // "a\nb" gives two lines, while "a\r\nb" stays one. A file that uses only CR LF is therefore a
    // single line, and frontMatter finds no fields in it. Text ending in a line feed gives an
    // empty last line.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) {
            lines << text.mid(start, i - start);
            start = i + 1;
        }
    }
    lines << text.mid(start);
    return lines;
}

// At most one cut at a colon; empty pieces dropped, so leading colons vanish and a value keeps its own.
QStringList colonPieces(const QString& line)
{
    // "name: a:b" gives "name" and " a:b"; "::name: x" gives "name" and " x"; "metadata:" gives
    // the single piece "metadata", which frontMatter relies on to recognise the start of that
    // block.
    qsizetype start = 0;
    while (start < line.size() && line[start] == u':')
        ++start;
    if (start == line.size())
        return {};
    const qsizetype colon = line.indexOf(u':', start);
    if (colon < 0)
        return {line.mid(start)};
    QStringList pieces{line.mid(start, colon - start)};
    const QString rest = line.mid(colon + 1);
    if (!rest.isEmpty())
        pieces << rest;
    return pieces;
}

// The number in one dotted part of a version. Anything but ASCII digits after an optional sign
// counts as 0, as does a number too large for 64 bits, so "3-beta" is 0 rather than 3.
qint64 versionPiece(const QString& piece)
{
    qsizetype i = 0;
    if (i < piece.size() && (piece[i] == u'+' || piece[i] == u'-'))
        ++i;
    if (i == piece.size())
        return 0;
    for (qsizetype j = i; j < piece.size(); ++j)
        if (piece[j] < u'0' || piece[j] > u'9')
            return 0;
    bool fits = false;
    const qint64 value = piece.toLongLong(&fits);
    return fits ? value : 0;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // NewOnly makes the open fail when the file already exists. QFile buffers its writes, so a
    // full disk may show only at the flush, which is why both results are checked.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Error(QStringLiteral("Couldn’t write %1 (%2).").arg(QDir::toNativeSeparators(path), file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw Error(QStringLiteral("Couldn’t write %1 (%2).").arg(QDir::toNativeSeparators(path), file.errorString()));
}

// A move that never replaces what is already at the destination.
void moveWithoutReplacing(const QString& from, const QString& to)
{
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                    RENAME_NOREPLACE)
        != 0)
        fail(QStringLiteral("move the skill folder to"), to, errno);
}

// The result is ignored because this runs while another error is on its way to the caller, and
// that error is the one to report.
void removeQuietly(const QString& path) { QDir(path).removeRecursively(); }

// QFile::moveToTrash of Qt 6.4 reports success for a relative "./files/..." when it cannot set up
// the home Trash (a missing data folder): the item then lands in the working folder. Give it the
// folder it needs, and bring back anything it put elsewhere.
bool moveToFileManagerTrash(const QString& path)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data))
        return false;
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return false;
    if (QDir::isAbsolutePath(inTrash))
        return true;
    ::renameat2(AT_FDCWD, QFile::encodeName(inTrash).constData(), AT_FDCWD, QFile::encodeName(path).constData(),
                RENAME_NOREPLACE);
    // Reported as not trashed even when the item was brought back, so trash() goes on to rename it
    // aside.
    return false;
}

// QFile::moveToTrash uses the home Trash for an item on the same file system as the user's data
// folder; anywhere else it would need a Trash at the top of that file system, which is not counted on.
bool trashOnSameFileSystem(const QString& path)
{
    // The data folder is followed through links with stat, since the files would land at its
    // target. The item is examined with lstat, since a linked skill folder is moved as the link
    // itself. Any failed step answers false.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    struct stat dataInfo {};
    struct stat pathInfo {};
    return !data.isEmpty() && QDir().mkpath(data) && ::stat(QFile::encodeName(data).constData(), &dataInfo) == 0
        && ::lstat(QFile::encodeName(path).constData(), &pathInfo) == 0 && dataInfo.st_dev == pathInfo.st_dev;
}

} // namespace

// Thrown by install() when the folder holds another skill and replacing was not asked for. The
// message shows the cleaned path, while m_folder keeps it as given.
AgentSkillInstaller::DifferentVersionError::DifferentVersionError(const QString& folder)
    : Error(QStringLiteral("A different skill is already in %1. Choose Replace to use this one.")
                .arg(QDir::toNativeSeparators(QDir::cleanPath(folder))))
    , m_folder(folder)
{
}

AgentSkillInstaller::AgentSkillInstaller(QString app, QString skillID, QByteArray instructions,
                                         std::optional<QByteArray> license, QString home)
    : moveToTrash(moveToFileManagerTrash)
    , canMoveToTrash(trashOnSameFileSystem)
    , m_app(std::move(app))
    , m_skillID(std::move(skillID))
    , m_instructions(std::move(instructions))
    , m_license(std::move(license))
    , m_home(QDir::cleanPath(home))
{
}

// Takes HOME first, then the password database, then Qt's own answer. A relative HOME is passed
// over, as its meaning would change with the working folder.
QString AgentSkillInstaller::userHome()
{
    // Linux agents find their folders through HOME, so the skill goes where they will look.
    const QString fromEnvironment = qEnvironmentVariable("HOME");
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment))
        return QDir::cleanPath(fromEnvironment);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return QDir::cleanPath(QFile::decodeName(entry->pw_dir));
    return QDir::homePath();
}

QString AgentSkillInstaller::folder(const QStringList& components) const
{
    QString path = m_home;
    for (const QString& component : components)
        path += u'/' + component;
    return path;
}

// The order decides the answer, because status() stops at the first folder holding the skill. The
// shared .agents/skills comes first for Codex and Gemini because install() writes there, so a
// fresh copy takes precedence over an older one left in .codex or .gemini.
QStringList AgentSkillInstaller::searchFolders(Agent agent) const
{
    switch (agent) {
    case Agent::claudeCode:
        return {folder({".claude", "skills"})};
    case Agent::codex:
        return {folder({".agents", "skills"}), folder({".codex", "skills"})};
    case Agent::gemini:
        return {folder({".agents", "skills"}), folder({".gemini", "skills"}), folder({".gemini", "config", "skills"})};
    }
    return {};
}

// Codex and Gemini get the same folder, so installing for one also changes the status of the
// other. It must stay among that agent's searchFolders, or status() would not see what install()
// wrote.
QString AgentSkillInstaller::installFolder(Agent agent) const
{
    return agent == Agent::claudeCode ? folder({".claude", "skills"}) : folder({".agents", "skills"});
}

// Judged by the agent's folder alone; nothing checks that its program can run.
bool AgentSkillInstaller::agentFound(Agent agent) const
{
    switch (agent) {
    case Agent::claudeCode:
        return exists(folder({".claude"}));
    case Agent::codex:
        return exists(folder({".codex"})) || exists(folder({".agents"}));
    case Agent::gemini:
        return exists(folder({".gemini"}));
    }
    return false;
}

QList<AgentSkillInstaller::Status> AgentSkillInstaller::statuses() const
{
    QList<Status> all;
    for (Agent agent : allAgents)
        all << status(agent);
    return all;
}

// A skill folder on disk wins over a plugin: the plugin registry is read only for Claude Code, and
// only when no search folder holds the skill.
AgentSkillInstaller::Status AgentSkillInstaller::status(Agent agent) const
{
    Status result;
    result.agent = agent;
    result.agentFound = agentFound(agent);
    const QString shared = folder({".agents", "skills"});
    for (const QString& search : searchFolders(agent)) {
        const QString candidate = search + u'/' + m_skillID;
        if (!exists(candidate))
            continue;
        result.state.kind = classify(candidate);
        result.location = candidate;
        // A copy in an agent's own folder, such as .gemini/skills, is not shared even though that
        // agent also searches the shared one.
        result.shared = agent != Agent::claudeCode && search == shared;
        return result;
    }
    // With nothing found, the location names the place install() would use.
    result.location = installFolder(agent) + u'/' + m_skillID;
    result.shared = agent != Agent::claudeCode;
    if (agent == Agent::claudeCode) {
        if (const auto plugin = claudePlugin()) {
            result.state.kind = State::Kind::plugin;
            result.state.pluginName = *plugin;
        }
    }
    return result;
}

// Compares a folder that exists with the skill carried here. The result steers install():
// installed means nothing is done, differentVersion needs the caller's consent, and
// updateAvailable is replaced without asking. A folder whose SKILL.md is missing or unreadable
// falls in the last group.
AgentSkillInstaller::State::Kind AgentSkillInstaller::classify(const QString& skillFolder) const
{
    QFile file(skillFolder + QStringLiteral("/SKILL.md"));
    if (QFileInfo(file.fileName()).isDir() || !file.open(QIODevice::ReadOnly))
        return State::Kind::updateAvailable;
    const QByteArray onDisk = file.readAll();
    // After a read error the bytes may be incomplete, so they are not compared.
    if (file.error() != QFile::NoError)
        return State::Kind::updateAvailable;
    if (onDisk == m_instructions)
        return State::Kind::installed;
    const FrontMatter disk = frontMatter(onDisk);
    // A file without a name counts as somebody else's skill, so it is not replaced unasked.
    if (!disk.name || *disk.name != m_skillID)
        return State::Kind::differentVersion;
    const FrontMatter ours = frontMatter(m_instructions);
    // The bytes already differ here; without two versions to order, the copy carried here is
    // offered as the update.
    if (!ours.version || !disk.version)
        return State::Kind::updateAvailable;
    // With "1.2" on disk and "1.10" here, an update is offered. With "2.0" on disk the newer copy
    // is kept, and an equal version counts as installed even if the text was edited.
    return compare(*disk.version, *ours.version) < 0 ? State::Kind::updateAvailable : State::Kind::installed;
}

// Finds a Claude Code plugin that already supplies this skill, either by the plugin's name or by a
// SKILL.md under one of its install paths. A registry that is absent or not in the expected shape
// means no plugin.
std::optional<QString> AgentSkillInstaller::claudePlugin() const
{
    QFile registry(folder({".claude", "plugins", "installed_plugins.json"}));
    if (!registry.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto root = json::parseObject(registry.readAll());
    if (!root || !root->value(QStringLiteral("plugins")).isObject())
        return std::nullopt;
    const QJsonObject plugins = root->value(QStringLiteral("plugins")).toObject();
    for (auto member = plugins.begin(); member != plugins.end(); ++member) {
        // The name is what precedes the @: for a skill "x", the key "tools-x@shop" gives
        // "tools-x", which matches by its ending. A key made only of @ signs has no pieces and is
        // used whole.
        const QStringList pieces = member.key().split(u'@', Qt::SkipEmptyParts);
        const QString name = pieces.isEmpty() ? member.key() : pieces.first();
        if (name == m_skillID || name.endsWith(u'-' + m_skillID))
            return name;
        // toArray gives an empty array for any other kind of value, so such an entry is skipped.
        for (const QJsonValue& install : member.value().toArray()) {
            const QJsonValue path = install.toObject().value(QStringLiteral("installPath"));
            if (!path.isString())
                continue;
            QString base = path.toString();
            if (!base.endsWith(u'/'))
                base += u'/';
            if (exists(base + QStringLiteral("skills/") + m_skillID + QStringLiteral("/SKILL.md")))
                return name;
        }
    }
    return std::nullopt;
}

// Returns the folder that holds the skill. Only installFolder() is examined and changed; copies in
// the agent's other search folders stay as they are.
QString AgentSkillInstaller::install(Agent agent, bool replacing) const
{
    if (beforeInstalling)
        beforeInstalling();
    const QString parent = installFolder(agent);
    const QString destination = parent + u'/' + m_skillID;
    if (exists(destination)) {
        const State::Kind kind = classify(destination);
        // An up-to-date copy is left untouched even when replacing is true.
        if (kind == State::Kind::installed)
            return destination;
        if (kind == State::Kind::differentVersion && !replacing)
            throw DifferentVersionError(destination);
    }
    std::error_code created;
    std::filesystem::create_directories(QFile::encodeName(parent).toStdString(), created);
    if (created)
        fail(QStringLiteral("create the folder"), parent, created.value());
    // Staging beside the destination keeps the final rename within one folder, so the agent sees
    // the whole skill appear at once and not a half-written one. The random part keeps two
    // installs from sharing a staging folder.
    const QString staging = parent + QStringLiteral("/.") + m_skillID + u'-'
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // mkdir refuses a name already taken, so the cleanup below deletes only a folder made by this
    // call.
    if (::mkdir(QFile::encodeName(staging).constData(), 0755) != 0)
        fail(QStringLiteral("create the folder"), staging, errno);
    try {
        writeFile(staging + QStringLiteral("/SKILL.md"), m_instructions);
        if (m_license)
            writeFile(staging + QStringLiteral("/LICENSE"), *m_license);
        // The old copy is moved only after the new files are written, so a failed write leaves it
        // in place. Existence is asked again because it may have changed since the first look.
        if (exists(destination))
            trash(destination);
        // If something takes the name after the old copy has gone, this fails instead of
        // overwriting it.
        moveWithoutReplacing(staging, destination);
    } catch (...) {
        removeQuietly(staging);
        throw;
    }
    return destination;
}

// Frees the name at `path` or throws; the old folder is never deleted. When the trash is not used
// or refuses, the folder is renamed to a hidden sibling, which needs no other file system.
void AgentSkillInstaller::trash(const QString& path) const
{
    if (replacesIntoTrash(path) && moveToTrash(path))
        return;
    const QString aside = QFileInfo(path).path() + QStringLiteral("/.") + m_skillID + QStringLiteral("-replaced-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD, QFile::encodeName(aside).constData(),
                    RENAME_NOREPLACE)
        != 0)
        fail(QStringLiteral("move aside the old skill folder"), path, errno);
}

// A small line scan, not a YAML parser: it picks up a top-level name and the version indented
// under metadata. The block must open with --- on the first line; without a closing --- the scan
// runs to the end of the file. Given "metadata:" then "  version: "1.2"", the version is 1.2,
// while an unindented version is ignored.
AgentSkillInstaller::FrontMatter AgentSkillInstaller::frontMatter(const QByteArray& skillFile)
{
    FrontMatter result;
    const QStringList lines = frontMatterLines(QString::fromUtf8(skillFile));
    if (lines.size() < 2 || trimBlanks(lines.first()) != QLatin1String("---"))
        return result;
    bool metadata = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (trimBlanks(line) == QLatin1String("---"))
            break;
        const bool indented = !line.isEmpty() && (line[0] == u' ' || line[0] == u'\t');
        const QStringList pieces = colonPieces(line);
        if (pieces.size() == 2) {
            const QString key = trimBlanks(pieces[0]);
            const QString value = trimQuotes(trimBlanks(pieces[1]));
            if (indented) {
                if (metadata && key == QLatin1String("version"))
                    result.version = value;
            } else {
                // Each unindented key opens or closes the metadata block, so an indented version
                // under some other key is not taken. "metadata: " with a trailing space arrives
                // here as two pieces with an empty value.
                metadata = key == QLatin1String("metadata") && value.isEmpty();
                if (key == QLatin1String("name"))
                    result.name = value;
            }
        } else if (indented) {
            // An indented line without both key and value ends the block, so a version after it is
            // not read.
            metadata = false;
        } else {
            // "metadata:" with nothing after the colon arrives as one piece. An empty line has no
            // pieces and closes the block.
            metadata = pieces.size() == 1 && pieces[0] == QLatin1String("metadata");
        }
    }
    return result;
}

// Compares part by part as numbers, with missing parts as 0: "1.10" is above "1.9", and "1.2"
// equals "1.2.0". Empty parts are dropped, so "1..2" reads as "1.2".
std::strong_ordering AgentSkillInstaller::compare(const QString& left, const QString& right)
{
    const QStringList a = left.split(u'.', Qt::SkipEmptyParts);
    const QStringList b = right.split(u'.', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i) {
        const qint64 x = i < a.size() ? versionPiece(a[i]) : 0;
        const qint64 y = i < b.size() ? versionPiece(b[i]) : 0;
        if (x != y)
            return x <=> y;
    }
    return std::strong_ordering::equal;
}

QString displayName(AgentSkillInstaller::Agent agent)
{
    switch (agent) {
    case AgentSkillInstaller::Agent::claudeCode:
        return QStringLiteral("Claude Code");
    case AgentSkillInstaller::Agent::codex:
        return QStringLiteral("Codex");
    case AgentSkillInstaller::Agent::gemini:
        return QStringLiteral("Gemini CLI");
    }
    return {};
}

} // namespace quillmere::agents
