// Faults of the store met at its edges: text SQLite cannot hold, permissions of the folder and
// files, several processes opening one new workspace, a full disk, a read-only file, triggers and
// views planted in an open workspace, the sentence each SQLite failure gives, and the last time the
// stored format can write.

#include "support/TestSupport.h"
#include "support/ErrorText.h"
#include "support/WorkspaceFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QProcess>
#include <QScopeGuard>

#include <cerrno>
#include <csignal>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::test {
namespace {

// Checks how the workspace store behaves when text, permissions, disk space or another program
// work against it, comparing whole sentences, so rewording a message in the store means changing
// it here too. Tests on the fixture start with an open workspace and close it first when limits or
// modes must be in place before opening. The opening tests run a helper process, which can take a
// file size limit and a user id without changing this one, and read its single line, "opened ..."
// or "failed ...". A second, plain SQLite connection shows what the file holds apart from the
// store. Limits, signal handling and umask belong to the whole test process, so a test that
// changes them has to put them back.
const QString unstorable =
    QStringLiteral("This text contains half of a surrogate pair, which the workspace cannot store.");

// Runs `workspace_peer open` on a folder and returns what it printed.
QString peerOpen(const QString& folder, qint64 fileSizeLimit = 0, std::optional<int> uid = std::nullopt)
{
    QProcess peer;
    // Arguments go by position: the limit is passed even when it is 0, so that the user id, when
    // given, stays the one after it.
    QStringList arguments{QStringLiteral("open"), folder, QString::number(fileSizeLimit)};
    if (uid)
        arguments.append(QString::number(*uid));
    peer.start(quillmere::test::besideTest(WORKSPACE_PEER), arguments);
    // A peer that cannot start or runs past 30 seconds comes back as text, so the caller's
    // comparison fails and prints the reason. A refused open must still exit with 0, because
    // callers expect its "failed ..." line from standard output.
    if (!peer.waitForFinished(30000) || peer.exitCode() != 0)
        return QStringLiteral("peer exited with %1: %2")
            .arg(peer.exitCode())
            .arg(QString::fromUtf8(peer.readAllStandardError()));
    return QString::fromUtf8(peer.readAllStandardOutput()).trimmed();
}

// A plain connection of another program to the workspace file, as the sqlite3 shell would open it.
class PlainConnection {
public:
    explicit PlainConnection(const QString& file) { sqlite3_open(QFile::encodeName(file).constData(), &m_handle); }
    ~PlainConnection() { sqlite3_close(m_handle); }
    // The destructor closes the handle, so a copy would close the same connection twice.
    PlainConnection(const PlainConnection&) = delete;
    PlainConnection& operator=(const PlainConnection&) = delete;
    // SQLite's message, or empty when the statements ran.
    QString exec(const char* sql)
    {
        // Takes several statements at once and stops at the first that fails, so an empty result
        // means the whole script ran.
        if (sqlite3_exec(m_handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
            return {};
        return QString::fromUtf8(sqlite3_errmsg(m_handle));
    }
    // Gives the first column of each row as text, so a count of zero arrives as "0". SQL that does
    // not compile leaves the statement null and gives an empty list.
    QStringList column(const QByteArray& sql)
    {
        QStringList values;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_handle, sql.constData(), -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            values << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        // Ends the read. An unfinished statement would keep its view of the file and stop
        // sqlite3_close from closing the connection.
        sqlite3_finalize(statement);
        return values;
    }

private:
    sqlite3* m_handle = nullptr;
};

// Sorted and joined into one string, so a single comparison covers the main file and whatever
// SQLite puts beside it: an empty string means none exist, "workspace.sqlite" alone means a clean
// close.
QString workspaceFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("workspace.sqlite*")}, QDir::Files, QDir::Name).join(u' ');
}

using FaultsTest = test::WorkspaceFixture;

// Tries half pairs in ids, payloads and settings, then text that only looks like one. Each refusal
// must give the same sentence, whether the record goes straight to the database or through the
// workspace.
TEST_F(FaultsTest, TextWithALoneSurrogateIsRefusedNeverMerged)
{
    WorkspaceDatabase& database = *workspace->database();
    const QString high = QStringLiteral("lone-") + QChar(0xD800);
    const QString low = QStringLiteral("lone-") + QChar(0xDC00);
    const QString question = QStringLiteral("lone-?");
    // Stored first as the row a lossy conversion would hit: if each lone half became a question
    // mark, both ids below would turn into "lone-?" and overwrite this record.
    WorkspaceRecord plain = WorkspaceRecord::newRecord(QStringLiteral("source"), workspace->projectID(), workspace->now());
    plain.setText(QStringLiteral("id"), question);
    database.put(plain);

    for (const QString& id : {high, low}) {
        WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("source"), workspace->projectID(), workspace->now());
        record.setText(QStringLiteral("id"), id);
        EXPECT_EQ(errorOf([&] { database.put(record); }), unstorable);
    }
    WorkspaceRecord project = WorkspaceRecord::newRecord(QStringLiteral("project"), QString(), QDateTime::currentDateTimeUtc());
    project.setText(QStringLiteral("id"), high);
    EXPECT_EQ(errorOf([&] { database.put(project); }), unstorable);

    // Anywhere inside the payload: a value, a nested array, a key.
    const auto source = [&] {
        WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("source"), workspace->projectID(), workspace->now());
        record.setText(QStringLiteral("title"), QStringLiteral("A source"));
        return record;
    };
    WorkspaceRecord inText = source();
    // 0xDFFF is the last low surrogate, as 0xD800 is the first high one, so the ends of the range
    // are tried as well as its middle.
    inText.setText(QStringLiteral("text"), QStringLiteral("before ") + QChar(0xDFFF) + QStringLiteral(" after"));
    EXPECT_EQ(errorOf([&] { workspace->save(inText); }), unstorable);
    WorkspaceRecord inArray = source();
    inArray.fields.insert(QStringLiteral("tags"), QJsonArray{QStringLiteral("ok"), QString(QChar(0xD834))});
    EXPECT_EQ(errorOf([&] { workspace->save(inArray); }), unstorable);
    WorkspaceRecord inKey = source();
    inKey.fields.insert(QString(QChar(0xDC01)), 1);
    EXPECT_EQ(errorOf([&] { workspace->save(inKey); }), unstorable);
    WorkspaceRecord inDraft = WorkspaceRecord::newRecord(QStringLiteral("draft"), workspace->projectID(), workspace->now());
    inDraft.setText(QStringLiteral("content"), QStringLiteral("half ") + QChar(0xD800));
    EXPECT_EQ(errorOf([&] { workspace->save(inDraft); }), unstorable);
    // Halves that meet only across an escape or from one value to the next are no pair.
    WorkspaceRecord beforeAnEscape = source();
    // Side by side, 0xD800 and 0xDC00 would be the valid character U+10000. Here a line break
    // stands between them, which JSON writes as a backslash and an "n", so a check that skips over
    // escapes must not join the halves.
    beforeAnEscape.setText(QStringLiteral("text"), QStringLiteral("a") + QChar(0xD800) + QStringLiteral("\n") + QChar(0xDC00));
    EXPECT_EQ(errorOf([&] { workspace->save(beforeAnEscape); }), unstorable);
    WorkspaceRecord acrossValues = source();
    // The high half ends one value and the low half opens another. With keys written in sorted
    // order, "text" comes just before "title" and only JSON punctuation separates the two.
    acrossValues.setText(QStringLiteral("text"), QStringLiteral("a") + QChar(0xD800));
    acrossValues.setText(QStringLiteral("title"), QChar(0xDC00) + QStringLiteral("b"));
    EXPECT_EQ(errorOf([&] { workspace->save(acrossValues); }), unstorable);
    EXPECT_EQ(errorOf([&] { workspace->set(QStringLiteral("note"), QString(QChar(0xD800))); }), unstorable);
    EXPECT_EQ(errorOf([&] { workspace->set(QString(QChar(0xD800)), 1); }), unstorable);
    // A refused value must not linger in the settings either.
    EXPECT_FALSE(workspace->settings().contains(QStringLiteral("note")));

    // A whole pair is ordinary text and comes back as it went in.
    const QString pair = QStringLiteral("pair ") + QChar(0xD83D) + QChar(0xDE00);
    WorkspaceRecord emoji = source();
    // Used as both id and text, so the pair has to survive in each place. 0xD83D and 0xDE00
    // combine to 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600.
    emoji.setText(QStringLiteral("id"), pair);
    emoji.setText(QStringLiteral("text"), pair);
    workspace->save(emoji);
    // So is a backslash and a "u" the writer typed.
    const QString typed = QStringLiteral("typed \\ud800 and C:\\udata\\");
    // JSON doubles each typed backslash, so the payload holds two backslashes before "ud800". A
    // search for the escape that ignored the doubling would refuse ordinary text such as this or a
    // Windows path.
    WorkspaceRecord escaped = source();
    escaped.setText(QStringLiteral("id"), QStringLiteral("typed"));
    escaped.setText(QStringLiteral("text"), typed);
    workspace->save(escaped);

    workspace->reload();
    ASSERT_TRUE(find(question));
    EXPECT_EQ((*find(question)).id(), question);
    ASSERT_TRUE(find(pair));
    EXPECT_EQ((*find(pair))[QStringLiteral("text")], pair);
    ASSERT_TRUE(find(QStringLiteral("typed")));
    EXPECT_EQ((*find(QStringLiteral("typed")))[QStringLiteral("text")], typed);
    // The one row is the plain "lone-?" record; the refused source and project ids added none.
    EXPECT_EQ(database.oneInteger("SELECT count(*) FROM records WHERE id LIKE 'lone-%'"), 1);
}

TEST_F(FaultsTest, TheLogIsFullLengthFromTheFirstWriteAndAFileLeftByACrashOpensWithEverySave)
{
    const WorkspaceRecord first = draft(QStringLiteral("First words"));
    // The length it reaches between checkpoints: a header, and a frame per page checkpointed.
    const qint64 reached = 32 + 1000 * (4096 + 24);
    // The sum is 32 + 1000 * 4120 = 4120032 bytes. One page more is allowed, so a length rounded
    // up to whole 4096-byte blocks, 4120576, passes too.
    EXPECT_GE(QFileInfo(file() + QStringLiteral("-wal")).size(), reached);
    EXPECT_LE(QFileInfo(file() + QStringLiteral("-wal")).size(), reached + 4096);
    // Saved twice, so the reopened copy has to give the later version and not merely some version.
    WorkspaceRecord second = draft(QStringLiteral("Second words"));
    second.setText(QStringLiteral("content"), QStringLiteral("Second words, edited"));
    workspace->save(second);

    // As a crash leaves them: the file and its log, never checkpointed, without the log's index.
    QTemporaryDir crashed;
    // Copied while the workspace is still open, since closing it would move the log into the main
    // file. Without the -shm file SQLite rebuilds the index by reading the log, and must stop at
    // the last real commit instead of taking the unused tail for saved pages.
    for (const QString name : {QStringLiteral("workspace.sqlite"), QStringLiteral("workspace.sqlite-wal")})
        ASSERT_TRUE(QFile::copy(folder.file(name), crashed.filePath(name))) << name.toStdString();
    Workspace reopened(crashed.path());
    ASSERT_FALSE(reopened.startupError()) << reopened.startupError()->toStdString();
    const std::optional<WorkspaceRecord> firstBack = reopened.storedRecord(first.id());
    const std::optional<WorkspaceRecord> secondBack = reopened.storedRecord(second.id());
    ASSERT_TRUE(firstBack && secondBack);
    EXPECT_EQ(firstBack->body(), QStringLiteral("First words"));
    EXPECT_EQ(secondBack->body(), QStringLiteral("Second words, edited"));
}

TEST_F(FaultsTest, ALogTheFileSystemWillNotLengthenIsLeftAsItWasAndTheSaveGoesThrough)
{
    // Closed first so that the next open creates its log under the limit set below.
    workspace.reset();
    // Files of this process may not pass 1 MB, as on a disk about to fill.
    rlimit former {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &former), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Once ignored, the
    // write fails with EFBIG instead, and the store can handle that as an error.
    const auto formerSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = former;
    // Only the soft limit is lowered. The hard one stays as it was, so the process may raise the
    // soft limit again without special rights.
    small.rlim_cur = 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Runs on every way out, including a failed ASSERT, which returns from the test at once.
    // Otherwise later tests would inherit the 1 MB limit.
    const auto restore = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &former);
        std::signal(SIGXFSZ, formerSignal);
    });

    open();
    ASSERT_FALSE(workspace->startupError()) << workspace->startupError()->toStdString();
    const WorkspaceRecord saved = draft(QStringLiteral("Words on a full disk"));
    // The full length of about 4.1 MB cannot fit under 1 MB, so a smaller log shows that
    // lengthening was given up while the save above still went through.
    EXPECT_LT(QFileInfo(file() + QStringLiteral("-wal")).size(), 1024 * 1024);
    workspace.reset();
    open();
    ASSERT_TRUE(workspace->storedRecord(saved.id()));
    EXPECT_EQ(workspace->storedRecord(saved.id())->body(), QStringLiteral("Words on a full disk"));
}

// Covers both ways in: existing files with wide modes must be narrowed on opening, and new ones
// must be created narrow.
TEST_F(FaultsTest, FolderAndFilesAreOwnerOnlyWhateverWasThereBefore)
{
    workspace.reset();
    const QString folder = this->folder.path();
    const QStringList names{QStringLiteral("workspace.sqlite"), QStringLiteral("workspace.sqlite-wal"),
                            QStringLiteral("workspace.sqlite-shm")};
    // Left open by another connection, so the -wal and -shm stay on disk.
    Workspace other(folder);
    ASSERT_FALSE(other.startupError());
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    for (const QString& name : names)
        ASSERT_EQ(::chmod(QFile::encodeName(QDir(folder).filePath(name)).constData(), 0644), 0) << name.toStdString();

    open();
    ASSERT_FALSE(workspace->startupError()) << workspace->startupError()->toStdString();
    EXPECT_EQ(modeOf(folder), 0700u);
    for (const QString& name : names)
        EXPECT_EQ(modeOf(QDir(folder).filePath(name)), 0600u) << name.toStdString();

    // A new workspace inside an ordinary folder.
    const QString fresh = QDir(folder).filePath(QStringLiteral("inside/fresh"));
    // With umask 022 new folders would normally get 0755 and files 0644, so the 0700 and 0600
    // expected below have to come from the store itself.
    const mode_t previous = ::umask(022);
    {
        Workspace created(fresh);
        ASSERT_FALSE(created.startupError());
        // Written while the workspace stays open, so the log and its index exist when their modes
        // are read.
        created.set(QStringLiteral("touched"), true);
        EXPECT_EQ(modeOf(fresh), 0700u);
        for (const QString& name : names)
            EXPECT_EQ(modeOf(QDir(fresh).filePath(name)), 0600u) << name.toStdString();
    }
    ::umask(previous);
}

TEST(WorkspaceOpening, ProcessesOpeningOneNewWorkspaceSeedItOnce)
{
    // The outcome depends on how the processes happen to overlap, so the race is run four times,
    // each in a new folder.
    for (int round = 0; round < 4; ++round) {
        TempFolder folder;
        std::vector<std::unique_ptr<QProcess>> peers;
        for (int i = 0; i < 6; ++i) {
            auto peer = std::make_unique<QProcess>();
            // Starting does not wait for the peer, so all six run at once. Waiting inside this
            // loop would make them take turns and test nothing.
            peer->start(quillmere::test::besideTest(WORKSPACE_PEER), {QStringLiteral("open"), folder.path()});
            peers.push_back(std::move(peer));
        }
        for (auto& peer : peers) {
            ASSERT_TRUE(peer->waitForFinished(30000));
            const QString printed = QString::fromUtf8(peer->readAllStandardOutput()).trimmed();
            EXPECT_EQ(printed, QStringLiteral("opened 1")) << "round " << round;
        }
        Workspace workspace(folder.path());
        // Three records are what one seeding leaves; a second seeding would show up as more.
        EXPECT_EQ(workspace.records().size(), 3) << "round " << round;
    }
}

TEST(WorkspaceOpening, AFullDiskSaysSoAndLeavesNothingBehind)
{
    // The peer adds "failed "; the rest is the sentence the store gives for a full disk.
    const QString full = QStringLiteral("failed The disk holding the workspace is full, so nothing was saved.");
    // Limits that stop the first write of the file, of its log and of its shared memory.
    for (const qint64 limit : {1, 3, 4096, 8192, 20000}) {
        // Each limit gets an empty folder, so any file found afterwards came from that failed
        // open. At 20000 bytes, four pages of 4096 fit (16384) and a fifth, ending at 20480, does
        // not.
        TempFolder folder;
        EXPECT_EQ(peerOpen(folder.path(), limit), full) << "limit " << limit;
        EXPECT_EQ(workspaceFiles(folder.path()), QString()) << "limit " << limit;
    }

    // An existing workspace, closed cleanly: only the main file is there, and stays alone.
    TempFolder folder;
    {
        Workspace workspace(folder.path());
        ASSERT_FALSE(workspace.startupError());
    }
    const QString before = workspaceFiles(folder.path());
    ASSERT_EQ(before, QStringLiteral("workspace.sqlite"));
    // Compared after the failed open, to show that the file was neither cut short nor extended.
    const qint64 size = QFileInfo(folder.file(QStringLiteral("workspace.sqlite"))).size();
    EXPECT_EQ(peerOpen(folder.path(), 1), full);
    EXPECT_EQ(workspaceFiles(folder.path()), before);
    EXPECT_EQ(QFileInfo(folder.file(QStringLiteral("workspace.sqlite"))).size(), size);
    // Without the limit the same file opens normally, so the failed attempt did it no harm.
    EXPECT_EQ(peerOpen(folder.path()), QStringLiteral("opened 1"));
}

TEST(WorkspaceOpening, AReadOnlyWorkspaceSaysSoWhenItOpens)
{
    // Root writes whatever the mode says, so the peer opens as an ordinary user.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to hand the folder to another user";
    // Any ordinary user would do, as long as the folder and the file are handed to it below; the
    // mode then decides alone.
    constexpr int nobody = 65534;
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
    };
    // The first case refuses writes to the file itself. In the second the file is writable, but
    // SQLite cannot create the log and its index beside it. Both must give the same sentence.
    for (const Case& c : {Case{"read-only file", 0700, 0400}, Case{"read-only folder", 0500, 0600}}) {
        TempFolder folder;
        {
            // Created and closed as root, which leaves only the main file, so the folder and that
            // one file are all that need a new owner.
            Workspace workspace(folder.path());
            ASSERT_FALSE(workspace.startupError());
        }
        const QByteArray path = QFile::encodeName(folder.path());
        const QByteArray file = QFile::encodeName(folder.file(QStringLiteral("workspace.sqlite")));
        ASSERT_EQ(::chown(path.constData(), nobody, nobody), 0);
        ASSERT_EQ(::chown(file.constData(), nobody, nobody), 0);
        ASSERT_EQ(::chmod(file.constData(), c.fileMode), 0);
        ASSERT_EQ(::chmod(path.constData(), c.folderMode), 0);
        EXPECT_EQ(peerOpen(folder.path(), 0, nobody), QStringLiteral("failed The workspace database is read-only."))
            << c.name;
        ::chmod(path.constData(), 0700);
    }
}

// The triggers arrive after the store has opened, so a check made only at opening could not catch
// them. Each would leave a visible mark if it ran.
TEST_F(FaultsTest, TriggersAndViewsPlantedWhileOpenNeverRun)
{
    const WorkspaceRecord kept = draft(QStringLiteral("Kept"));
    idea();
    workspace->set(QStringLiteral("theme"), QStringLiteral("dark"));
    PlainConnection other(file());
    const QStringList before = other.column("SELECT id FROM records ORDER BY id");
    ASSERT_GE(before.size(), 4);
    // If they fired, the first trigger would leave only the newest record, the second would leave
    // none, and the other two would copy a setting or a revision into spy.
    ASSERT_EQ(other.exec("CREATE TABLE spy (x TEXT);"
                         "CREATE TRIGGER keepOnlyNew AFTER INSERT ON records BEGIN DELETE FROM records WHERE id <> NEW.id; END;"
                         "CREATE TRIGGER emptyOnUpdate AFTER UPDATE ON records BEGIN DELETE FROM records; END;"
                         "CREATE TRIGGER copySettings AFTER INSERT ON settings BEGIN INSERT INTO spy VALUES (NEW.value); END;"
                         "CREATE TRIGGER copyRevisions BEFORE INSERT ON content_revisions BEGIN INSERT INTO spy VALUES (NEW.payload); END;"
                         "CREATE VIEW peek AS SELECT payload FROM records;"),
              QString());

    // A new record (an insert), a changed one (an update), a new setting and new revisions.
    const WorkspaceRecord added = draft(QStringLiteral("Added"));
    WorkspaceRecord changed = kept;
    changed.setText(QStringLiteral("content"), QStringLiteral("Changed"));
    workspace->save(changed);
    workspace->set(QStringLiteral("note"), QStringLiteral("secret"));

    QStringList expected = before;
    expected << added.id();
    // Sorted again because the new id can fall anywhere among the old ones, while the query
    // returns them in id order.
    expected.sort();
    EXPECT_EQ(other.column("SELECT id FROM records ORDER BY id"), expected);
    // The LIKE test gives 0 for the changed draft and 1 for the added one, so their order is fixed
    // whatever ids they received.
    EXPECT_EQ(other.column("SELECT json_extract(payload, '$.content') FROM records WHERE id IN ('"
                           + kept.id().toUtf8() + "', '" + added.id().toUtf8() + "') ORDER BY payload LIKE '%Added%'"),
              (QStringList{QStringLiteral("Changed"), QStringLiteral("Added")}));
    // An empty spy table shows that neither the setting nor the revisions were copied.
    EXPECT_EQ(other.column("SELECT count(*) FROM spy"), QStringList{QStringLiteral("0")});
    // The view is refused wherever the store reads, and the workspace still opens as it was.
    EXPECT_FALSE(errorOf([&] { workspace->database()->anyRow("SELECT * FROM peek"); }).isEmpty());
    workspace->reload();
    EXPECT_EQ(stored(kept.id())[QStringLiteral("content")], QStringLiteral("Changed"));
}

TEST(WorkspaceFailures, EachSQLiteFailureIsTheStoresOwnSentence)
{
    const QString full = QStringLiteral("The disk holding the workspace is full, so nothing was saved.");
    const QString disk = QStringLiteral("The workspace file could not be read or written on the disk, so nothing was saved.");
    const QString busy = QStringLiteral("The workspace is busy in another program; try again in a moment.");
    const QString damaged = QStringLiteral("The workspace database is damaged.");
    const QString readOnly = QStringLiteral("The workspace database is read-only.");
    const QString general = QStringLiteral("Something went wrong in the workspace database, so nothing was changed.");
    // Pairs an SQLite result code with the errno behind it, 0 where there is none, since the code
    // alone cannot tell a full disk from a broken one.
    struct Case {
        int code;
        int systemError;
        QString sentence;
    };
    // SQLITE_IOERR_WRITE counts as full with ENOSPC, EDQUOT or EFBIG, while other I/O errors blame
    // the disk. Extended codes must follow their family: SQLITE_BUSY_SNAPSHOT is 517, whose low
    // byte is 5, SQLITE_BUSY. Codes without a sentence of their own, even SQLITE_DONE, get the
    // general one.
    const Case cases[] = {
        {SQLITE_FULL, 0, full},
        {SQLITE_IOERR_WRITE, ENOSPC, full},
        {SQLITE_IOERR_WRITE, EDQUOT, full},
        {SQLITE_IOERR_WRITE, EFBIG, full},
        {SQLITE_IOERR, 0, disk},
        {SQLITE_IOERR_READ, EIO, disk},
        {SQLITE_IOERR_FSYNC, EIO, disk},
        {SQLITE_BUSY, 0, busy},
        {SQLITE_BUSY_SNAPSHOT, 0, busy},
        {SQLITE_LOCKED, 0, busy},
        {SQLITE_CORRUPT, 0, damaged},
        {SQLITE_NOTADB, 0, damaged},
        {SQLITE_READONLY, 0, readOnly},
        {SQLITE_READONLY_DBMOVED, 0, readOnly},
        {SQLITE_PERM, 0, readOnly},
        {SQLITE_CANTOPEN, 0, readOnly},
        {SQLITE_ERROR, 0, general},
        {SQLITE_DONE, 0, general},
        {SQLITE_CONSTRAINT_TRIGGER, 0, general},
        {SQLITE_MISMATCH, 0, general},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorkspaceDatabase::failureSentence(c.code, c.systemError), c.sentence)
            << sqlite3_errstr(c.code) << " (" << c.code << ")";
}

TEST_F(FaultsTest, AFullDiskSaysSoAndTheWorkspaceKeepsWhatItHad)
{
    const WorkspaceRecord kept = draft(QStringLiteral("Kept"));
    PlainConnection other(file());
    // Joining id and payload makes a change in either of them break the later comparison.
    const QStringList before = other.column("SELECT id || payload FROM records ORDER BY id");
    // The file may not grow by a page more: what SQLite meets on a full disk.
    WorkspaceDatabase& database = *workspace->database();
    const qint64 pages = database.oneInteger("PRAGMA page_count");
    // SQLite keeps this cap for the connection and not in the file, so the limit ends when the
    // workspace is opened anew.
    database.oneInteger(QByteArray("PRAGMA max_page_count = " + QByteArray::number(pages)).constData());

    const QString full = QStringLiteral("The disk holding the workspace is full, so nothing was saved.");
    // 39000 one-byte characters need about ten pages of 4096 bytes, more than the spare room in
    // existing pages is likely to hold. This tries an insert, the next save an update of an
    // existing record.
    EXPECT_EQ(errorOf([&] { draft(QString(39000, u'x')); }), full);
    WorkspaceRecord changed = kept;
    changed.setText(QStringLiteral("content"), QString(39000, u'y'));
    EXPECT_EQ(errorOf([&] { workspace->save(changed); }), full);
    // The failed saves must have been rolled back; a transaction left open would keep its lock and
    // catch up later saves.
    EXPECT_FALSE(database.inTransaction());
    EXPECT_EQ(other.column("SELECT id || payload FROM records ORDER BY id"), before);

    // A new connection has to find the old text in the file, so the refused edit survives nowhere.
    open();
    ASSERT_FALSE(workspace->startupError());
    EXPECT_EQ(stored(kept.id())[QStringLiteral("content")], QStringLiteral("Kept"));
    EXPECT_EQ(other.column("SELECT id || payload FROM records ORDER BY id"), before);
}

TEST(WorkspaceTime, TheLastWritableMomentStaysReadable)
{
    WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("draft"), QString(), QDateTime::currentDateTimeUtc());
    // Both times lie far ahead of the clock, so the result must come from the stored value. From
    // .998 it moves on to .999, and from .999 it stays there, since the next moment needs a
    // five-digit year that this format has no room for.
    for (const char* stored : {"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.998Z"}) {
        record.setText(QStringLiteral("updatedAt"), QString::fromLatin1(stored));
        record.markUpdated(QDateTime::currentDateTimeUtc(), std::nullopt);
        EXPECT_EQ(record[QStringLiteral("updatedAt")], QStringLiteral("9999-12-31T23:59:59.999Z")) << stored;
    }
    // The time passed in takes precedence over the record's own, which is .999 by now: starting
    // from .996 the result is .998, still short of the last moment.
    record.markUpdated(QDateTime::currentDateTimeUtc(), QStringLiteral("9999-12-31T23:59:59.996Z"));
    EXPECT_EQ(record[QStringLiteral("updatedAt")], QStringLiteral("9999-12-31T23:59:59.998Z"));
}

} // namespace
} // namespace quillmere::test
