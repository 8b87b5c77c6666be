// Faults of the store met at its edges: text SQLite cannot hold, permissions of the folder and
// files, several processes opening one new workspace, a full disk, a read-only file, and the last
// time the stored format can write.

#include "support/ErrorText.h"
#include "support/WorkspaceFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::test {
namespace {

const QString unstorable =
    QStringLiteral("This text contains half of a surrogate pair, which the workspace cannot store.");

// Runs `workspace_peer open` on a folder and returns what it printed.
QString peerOpen(const QString& folder, qint64 fileSizeLimit = 0, std::optional<int> uid = std::nullopt)
{
    QProcess peer;
    QStringList arguments{QStringLiteral("open"), folder, QString::number(fileSizeLimit)};
    if (uid)
        arguments.append(QString::number(*uid));
    peer.start(QStringLiteral(WORKSPACE_PEER), arguments);
    if (!peer.waitForFinished(30000) || peer.exitCode() != 0)
        return QStringLiteral("peer exited with %1: %2")
            .arg(peer.exitCode())
            .arg(QString::fromUtf8(peer.readAllStandardError()));
    return QString::fromUtf8(peer.readAllStandardOutput()).trimmed();
}

QString workspaceFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("workspace.sqlite*")}, QDir::Files, QDir::Name).join(u' ');
}

using FaultsTest = test::WorkspaceFixture;

TEST_F(FaultsTest, TextWithALoneSurrogateIsRefusedNeverMerged)
{
    WorkspaceDatabase& database = *workspace->database();
    const QString high = QStringLiteral("lone-") + QChar(0xD800);
    const QString low = QStringLiteral("lone-") + QChar(0xDC00);
    const QString question = QStringLiteral("lone-?");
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
    EXPECT_EQ(errorOf([&] { workspace->set(QStringLiteral("note"), QString(QChar(0xD800))); }), unstorable);
    EXPECT_EQ(errorOf([&] { workspace->set(QString(QChar(0xD800)), 1); }), unstorable);
    EXPECT_FALSE(workspace->settings().contains(QStringLiteral("note")));

    // A whole pair is ordinary text and comes back as it went in.
    const QString pair = QStringLiteral("pair ") + QChar(0xD83D) + QChar(0xDE00);
    WorkspaceRecord emoji = source();
    emoji.setText(QStringLiteral("id"), pair);
    emoji.setText(QStringLiteral("text"), pair);
    workspace->save(emoji);

    workspace->reload();
    ASSERT_TRUE(find(question));
    EXPECT_EQ((*find(question)).id(), question);
    ASSERT_TRUE(find(pair));
    EXPECT_EQ((*find(pair))[QStringLiteral("text")], pair);
    EXPECT_EQ(database.oneInteger("SELECT count(*) FROM records WHERE id LIKE 'lone-%'"), 1);
}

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
    const mode_t previous = ::umask(022);
    {
        Workspace created(fresh);
        ASSERT_FALSE(created.startupError());
        created.set(QStringLiteral("touched"), true);
        EXPECT_EQ(modeOf(fresh), 0700u);
        for (const QString& name : names)
            EXPECT_EQ(modeOf(QDir(fresh).filePath(name)), 0600u) << name.toStdString();
    }
    ::umask(previous);
}

TEST(WorkspaceOpening, ProcessesOpeningOneNewWorkspaceSeedItOnce)
{
    for (int round = 0; round < 4; ++round) {
        TempFolder folder;
        std::vector<std::unique_ptr<QProcess>> peers;
        for (int i = 0; i < 6; ++i) {
            auto peer = std::make_unique<QProcess>();
            peer->start(QStringLiteral(WORKSPACE_PEER), {QStringLiteral("open"), folder.path()});
            peers.push_back(std::move(peer));
        }
        for (auto& peer : peers) {
            ASSERT_TRUE(peer->waitForFinished(30000));
            const QString printed = QString::fromUtf8(peer->readAllStandardOutput()).trimmed();
            EXPECT_EQ(printed, QStringLiteral("opened 1")) << "round " << round;
        }
        Workspace workspace(folder.path());
        EXPECT_EQ(workspace.records().size(), 3) << "round " << round;
    }
}

TEST(WorkspaceOpening, AFullDiskSaysSoAndLeavesNothingBehind)
{
    const QString full = QStringLiteral("failed The disk holding the workspace is full.");
    // Limits that stop the first write of the file, of its log and of its shared memory.
    for (const qint64 limit : {1, 3, 4096, 8192, 20000}) {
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
    const qint64 size = QFileInfo(folder.file(QStringLiteral("workspace.sqlite"))).size();
    EXPECT_EQ(peerOpen(folder.path(), 1), full);
    EXPECT_EQ(workspaceFiles(folder.path()), before);
    EXPECT_EQ(QFileInfo(folder.file(QStringLiteral("workspace.sqlite"))).size(), size);
    EXPECT_EQ(peerOpen(folder.path()), QStringLiteral("opened 1"));
}

TEST(WorkspaceOpening, AReadOnlyWorkspaceSaysSoWhenItOpens)
{
    // Root writes whatever the mode says, so the peer opens as an ordinary user.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to hand the folder to another user";
    constexpr int nobody = 65534;
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
    };
    for (const Case& c : {Case{"read-only file", 0700, 0400}, Case{"read-only folder", 0500, 0600}}) {
        TempFolder folder;
        {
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

TEST(WorkspaceTime, TheLastWritableMomentStaysReadable)
{
    WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("draft"), QString(), QDateTime::currentDateTimeUtc());
    for (const char* stored : {"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.998Z"}) {
        record.setText(QStringLiteral("updatedAt"), QString::fromLatin1(stored));
        record.markUpdated(QDateTime::currentDateTimeUtc(), std::nullopt);
        EXPECT_EQ(record[QStringLiteral("updatedAt")], QStringLiteral("9999-12-31T23:59:59.999Z")) << stored;
    }
    record.markUpdated(QDateTime::currentDateTimeUtc(), QStringLiteral("9999-12-31T23:59:59.996Z"));
    EXPECT_EQ(record[QStringLiteral("updatedAt")], QStringLiteral("9999-12-31T23:59:59.998Z"));
}

} // namespace
} // namespace quillmere::test
