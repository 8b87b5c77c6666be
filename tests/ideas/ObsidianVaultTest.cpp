// The vault reader over real folders made by each test: hidden, excluded and linked entries, the
// size and depth bounds, FIFOs that must never block, identifiers, front matter and the limits of
// a preview, and the connected vault for the window and for agents.
#include "ideas/ObsidianVault.h"

#include "support/WorkspaceFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace quillmere::test {
namespace {

using ideas::ObsidianVault;

// Each test builds a small vault on disk with note() and opens a fresh ObsidianVault on it, so no
// reader state carries over between calls. Valid ids go through list, read or preview and their
// results are compared, while refusals are compared by their exact message, which makes the
// wording part of what is tested. Bounds are mostly tried from both sides, with the largest
// accepted value and the next one above it.
class Vault : public WorkspaceFixture {
protected:
    // The vault is a subfolder of this folder, not the folder itself, so link targets can lie
    // outside the vault and still belong to the test.
    TempFolder place;
    QString root;

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        root = place.file(QStringLiteral("Notes"));
        ASSERT_TRUE(QDir().mkpath(root));
    }

    // Writes a note at `relative` inside the vault, dated `secondsAgo` before a fixed moment.
    void note(const QString& relative, const QByteArray& bytes, int minute = 0) const
    {
        const QString path = QDir(root).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // A fatal assertion in a helper returns from the helper only, so after a failure here the
        // calling test still runs on without the note.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes the buffered bytes before utimes runs; a later flush would replace the
        // chosen modification time with the current one.
        file.close();
        // Access and modification time are both set to the base plus whole minutes, so a larger
        // `minute` means a newer note. Minute 5 gives 1765400300, which the listing test expects
        // as 20:58:20 UTC.
        struct timeval times[2] = {{1765400000 + minute * 60, 0}, {1765400000 + minute * 60, 0}};
        ::utimes(QFile::encodeName(path).constData(), times);
    }

    // Returns the ids in the order the listing gives them, so callers can check sorting as well as
    // filtering.
    QStringList listed(const QString& query = {}) const
    {
        QStringList ids;
        for (const auto& entry : ObsidianVault(root).list(query).notes)
            ids << entry.id;
        return ids;
    }

    QString previewError(const QStringList& ids) const
    {
        return errorOf([&] { ObsidianVault(root).preview(ids); });
    }
};

TEST_F(Vault, ListsNotesNewestFirstSkippingHiddenExcludedAndLinkedEntries)
{
    // The notes that should appear have minutes 0 to 5, and most of the entries to be skipped have
    // 9. A skipped one that slipped through would therefore come first in the list as well as
    // change the count.
    note(QStringLiteral("Old.md"), "old", 1);
    note(QStringLiteral("Projects/Launch plan.md"), "plan", 5);
    // Only folders are excluded by name: this note stays in the list, while Images/pic.md is left
    // out even though its folder is spelled with a capital.
    note(QStringLiteral("images.md"), "a note named like a folder", 3);
    note(QStringLiteral("Same A.md"), "tie", 2);
    note(QStringLiteral("Same B.MD"), "tie", 2);
    note(QStringLiteral(".obsidian/workspace.md"), "settings", 9);
    note(QStringLiteral(".hidden.md"), "hidden", 9);
    note(QStringLiteral("Images/pic.md"), "x", 9);
    note(QStringLiteral("ASSETS/a.md"), "x", 9);
    note(QStringLiteral("Attachments/a.md"), "x", 9);
    note(QStringLiteral("node_modules/a.md"), "x", 9);
    note(QStringLiteral("picture.png"), "png", 9);
    // 262144 bytes is 256 × 1024, the largest size still listed; Over.md has one byte more and is
    // left out.
    note(QStringLiteral("Exact.md"), QByteArray(262144, 'a'), 0);
    note(QStringLiteral("Over.md"), QByteArray(262145, 'a'), 9);
    // A linked folder and a linked note, and a FIFO named like a note.
    const QString outside = place.file(QStringLiteral("Outside"));
    QDir().mkpath(outside);
    // The copy gives both links a real, readable note as their target, so they are skipped for
    // being links and not for being broken.
    QFile::copy(QDir(root).filePath(QStringLiteral("Old.md")), outside + QStringLiteral("/Secret.md"));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(root + QStringLiteral("/Linked")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside + QStringLiteral("/Secret.md")).constData(),
                        QFile::encodeName(root + QStringLiteral("/Link.md")).constData()), 0);
    // Nothing ever writes to the FIFO, so a plain blocking open for reading would wait forever and
    // hang the test here instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/Pipe.md")).constData(), 0600), 0);

    const auto listing = ObsidianVault(root).list({});
    QStringList ids;
    for (const auto& entry : listing.notes)
        ids << entry.id;
    // The two notes of equal time keep the walk's order, whichever it was.
    ASSERT_EQ(ids.size(), 6) << ids.join(u',').toStdString();
    EXPECT_EQ(ids.mid(0, 2), (QStringList{QStringLiteral("Projects/Launch plan.md"), QStringLiteral("images.md")}));
    // Both notes have minute 2, so only their places, third and fourth, are fixed. Comparing sets
    // accepts either order.
    EXPECT_TRUE(QSet<QString>(ids.begin() + 2, ids.begin() + 4) == (QSet<QString>{QStringLiteral("Same A.md"), QStringLiteral("Same B.MD")}));
    EXPECT_EQ(ids.mid(4), (QStringList{QStringLiteral("Old.md"), QStringLiteral("Exact.md")}));
    EXPECT_EQ(listing.total, 6);
    EXPECT_FALSE(listing.limited);
    EXPECT_EQ(listing.notes[0].title, QStringLiteral("Launch plan"));
    EXPECT_EQ(listing.notes[0].bytes, 4);
    EXPECT_EQ(listing.notes[0].modifiedAt, QStringLiteral("2025-12-10T20:58:20.000Z"));

    // The query runs over the whole relative path, in any case, with its first 200 characters.
    EXPECT_EQ(listed(QStringLiteral("PROJECTS")), QStringList{QStringLiteral("Projects/Launch plan.md")});
    // Cutting this query to 200 characters still leaves 193 of the z's, so it can't match; the cut
    // doesn't reduce it to the part that would.
    EXPECT_EQ(listed(QStringLiteral("plan.md") + QString(300, u'z')), QStringList());
    // "Launch" and 194 spaces make exactly 200 characters. The words after them are dropped but
    // the spaces still count, and the path has only one space after "Launch", so nothing matches.
    EXPECT_EQ(listed(QStringLiteral("Launch") + QString(194, u' ') + QStringLiteral("ignored past 200")), QStringList());
    EXPECT_EQ(listed(QStringLiteral("aunch plan.md") + QString(187, u'x')).size(), 0);
    // The extension is matched in any case too, since the six results include Same B.MD.
    EXPECT_EQ(listed(QStringLiteral(".md")).size(), 6);
}

TEST_F(Vault, RefusesWhatIsNotARegularNoteWithoutBlocking)
{
    note(QStringLiteral("Exact.md"), QByteArray(262144, 'a'));
    note(QStringLiteral("Over.md"), QByteArray(262145, 'a'));
    const QString outside = place.file(QStringLiteral("Outside"));
    QDir().mkpath(outside);
    // The temporary QFile creates an empty note and closes it at the end of the statement, so
    // Link.md and Linked/Secret.md both lead to an existing file.
    QFile(outside + QStringLiteral("/Secret.md")).open(QIODevice::WriteOnly);
    ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(root + QStringLiteral("/Linked")).constData());
    ::symlink(QFile::encodeName(outside + QStringLiteral("/Secret.md")).constData(),
              QFile::encodeName(root + QStringLiteral("/Link.md")).constData());
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/Pipe.md")).constData(), 0600), 0);
    ::symlink("/dev/zero", QFile::encodeName(root + QStringLiteral("/Zero.md")).constData());

    // read accepts a note of exactly the size limit, the same bound that the listing uses.
    EXPECT_EQ(ObsidianVault(root).read(QStringLiteral("Exact.md")).size(), 262144);
    const QString regular = QStringLiteral("Choose a regular Markdown note up to 256 KB.");
    const QString linked = QStringLiteral("The selected note is unavailable or linked.");
    EXPECT_EQ(previewError({QStringLiteral("Over.md")}), regular);
    EXPECT_EQ(previewError({QStringLiteral("Pipe.md")}), regular) << "a FIFO is refused at once, never read";
    // Secret.md itself is a regular file here; the link is a folder on the way to it. Checking
    // just the last part of the path would let this id out of the vault.
    EXPECT_EQ(previewError({QStringLiteral("Linked/Secret.md")}), linked);
    EXPECT_EQ(previewError({QStringLiteral("Link.md")}), linked);
    // The target is a device that never reaches an end, so following the link and reading until
    // the end of the file would not finish.
    EXPECT_EQ(previewError({QStringLiteral("Zero.md")}), linked);
    // A missing note gets the same message as a linked one, so callers can't tell the two apart by
    // the text.
    EXPECT_EQ(previewError({QStringLiteral("Missing.md")}), linked);
}

TEST_F(Vault, IdentifiersFollowTheNotePathRules)
{
    note(QStringLiteral("Daily/2024.MD"), "day");
    EXPECT_EQ(ObsidianVault(root).read(QStringLiteral("Daily/2024.MD")), QByteArray("day"));
    // An excluded folder name is allowed as the name of the note itself, in line with images.md in
    // the listing.
    EXPECT_EQ(ObsidianVault::parts(QStringLiteral("assets.md")), QStringList{QStringLiteral("assets.md")});
    const QString refused = QStringLiteral("Choose a Markdown note within the connected vault.");
    // parts is given just the string, with no vault, so each id is refused for its form: parent
    // and dot steps, a leading, doubled or trailing slash, a backslash, another extension, hidden
    // or excluded folders, a NUL character, and a length of 998 + 3 = 1001.
    for (const QString& id : QStringList{QStringLiteral("../Notes/a.md"), QStringLiteral("./a.md"), QStringLiteral("/a.md"),
                              QStringLiteral("Daily//a.md"), QStringLiteral("Daily\\a.md"), QStringLiteral("a.txt"),
                              QStringLiteral(".obsidian/a.md"), QStringLiteral("Assets/a.md"), QStringLiteral("a.md/"),
                              QStringLiteral("a") + QString(QChar(0)) + QStringLiteral(".md"),
                              QString(998, u'a') + QStringLiteral(".md")})
        EXPECT_EQ(errorOf([&] { ObsidianVault::parts(id); }), refused) << id.toStdString();
    // 997 + 3 makes 1000 characters, the longest id accepted.
    EXPECT_NO_THROW(ObsidianVault::parts(QString(997, u'a') + QStringLiteral(".md")));
}

TEST_F(Vault, PreviewsCleanTextAndHashesTheRawBytes)
{
    // One note combines a byte order mark, CRLF line ends, a block closed by an indented "..."
    // with a trailing tab, and blank lines around the body. None of these may reach the preview
    // text.
    const QByteArray raw = "\xEF\xBB\xBF---\r\ntags: [a]\r\n  ...\t\r\n\r\nBody line\r\nSecond\r\n\r\n";
    note(QStringLiteral("b/Front.md"), raw);
    // The first line has more than the dashes on it, so it opens no block and the whole text is
    // kept.
    note(QStringLiteral("a/Plain.md"), "--- not front matter\nText");
    note(QStringLiteral("Open.md"), "---\ntitle: x\nno end");
    // The byte E9 starts a multi-byte sequence in UTF-8, and nothing follows it, so decoding has
    // to fail.
    note(QStringLiteral("Latin1.md"), "caf\xE9");
    note(QStringLiteral("Dashes.md"), "---\nkey: v\n \t---  \nAfter");

    // The ids are not in alphabetical order, which shows that previews come back in the order
    // asked for.
    const auto previews = ObsidianVault(root).preview({QStringLiteral("b/Front.md"), QStringLiteral("a/Plain.md"), QStringLiteral("Dashes.md")});
    ASSERT_EQ(previews.notes.size(), 3);
    EXPECT_EQ(previews.notes[0].title, QStringLiteral("Front"));
    EXPECT_EQ(previews.notes[0].text, QStringLiteral("Body line\nSecond"));
    // The hash covers the file as stored, including the mark, CRLFs and front matter that the text
    // leaves out, so an edit to those parts changes it too.
    EXPECT_EQ(previews.notes[0].hash,
              QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(previews.notes[1].text, QStringLiteral("--- not front matter\nText"));
    EXPECT_EQ(previews.notes[2].text, QStringLiteral("After"));
    // The total counts the cleaned texts with their line breaks: 9 + 1 + 6, then 20 + 1 + 4, then
    // 5, which is 46.
    EXPECT_EQ(previews.characters, 16 + 25 + 5);

    EXPECT_EQ(previewError({QStringLiteral("Open.md")}), QStringLiteral("Close the selected note’s frontmatter block before previewing it."));
    EXPECT_EQ(previewError({QStringLiteral("Latin1.md")}), QStringLiteral("Choose UTF-8 Markdown notes."));
    const QString count = QStringLiteral("Choose one to eight different vault notes.");
    EXPECT_EQ(previewError({}), count);
    // Dashes.md was previewed without trouble above, so the repetition alone causes this refusal.
    EXPECT_EQ(previewError({QStringLiteral("Dashes.md"), QStringLiteral("Dashes.md")}), count);
    QStringList nine;
    for (int i = 0; i < 9; ++i)
        nine << QStringLiteral("n%1.md").arg(i);
    // None of the nine notes exists, yet the message is about the count, so the count is checked
    // before any note is looked up.
    EXPECT_EQ(previewError(nine), count);
}

TEST_F(Vault, APreviewHoldsAtMost48000Characters)
{
    note(QStringLiteral("A.md"), QByteArray(24000, 'a'));
    note(QStringLiteral("B.md"), QByteArray(24000, 'b'));
    note(QStringLiteral("C.md"), QByteArray(24001, 'c'));
    EXPECT_EQ(ObsidianVault(root).preview({QStringLiteral("A.md"), QStringLiteral("B.md")}).characters, 48000);
    // 24000 + 24001 is one character over the total. Each file is far below the size limit for a
    // single note, so only the sum can refuse them.
    EXPECT_EQ(previewError({QStringLiteral("A.md"), QStringLiteral("C.md")}),
              QStringLiteral("Choose fewer or shorter notes (up to 48,000 characters)."));
}

TEST_F(Vault, TheWalkIsBoundedInDepthAndCount)
{
    QString deep;
    for (int i = 0; i < 20; ++i)
        deep += QStringLiteral("d%1/").arg(i);
    // Twenty folders, d0 to d19, and the file name make 21 path parts, one too many for the walk.
    note(deep + QStringLiteral("AtTwentyOne.md"), "too deep");
    // Sections 0 to 18 keep nineteen folders, so with its name this note has 20 parts and is still
    // found.
    note(deep.section(u'/', 0, 18) + QStringLiteral("/AtTwenty.md"), "deep enough");
    auto listing = ObsidianVault(root).list({});
    ASSERT_EQ(listing.notes.size(), 1);
    EXPECT_EQ(listing.notes[0].title, QStringLiteral("AtTwenty"));
    // Stopping at the depth bound sets the flag too, although just one note was found.
    EXPECT_TRUE(listing.limited);

    TempFolder many;
    for (int i = 0; i < 5001; ++i)
        QFile(many.file(QStringLiteral("n%1.md").arg(i))).open(QIODevice::WriteOnly);
    listing = ObsidianVault(many.path()).list({});
    // The walk stops counting at 5000 of the 5001 notes, and the listing then returns 200 of them;
    // total and notes.size() are therefore different numbers in a large vault.
    EXPECT_EQ(listing.total, 5000);
    EXPECT_TRUE(listing.limited);
    EXPECT_EQ(listing.notes.size(), 200);
}

TEST_F(Vault, OpensOnlyAnAbsoluteFolderThatIsNotALink)
{
    note(QStringLiteral("A.md"), "a");
    const QString link = place.file(QStringLiteral("VaultLink"));
    ::symlink(QFile::encodeName(root).constData(), QFile::encodeName(link).constData());
    // The link leads to a folder that opens normally by its own path, so it is refused purely for
    // being a link.
    EXPECT_EQ(errorOf([&] { ObsidianVault vault(link); }), QStringLiteral("Choose a vault folder without a symbolic link."));
    EXPECT_EQ(errorOf([&] { ObsidianVault vault(root + QStringLiteral("/A.md")); }), QStringLiteral("Choose a vault folder without a symbolic link."));
    EXPECT_EQ(errorOf([&] { ObsidianVault vault(QStringLiteral("Notes")); }), QStringLiteral("Choose an Obsidian vault in Settings."));
    // A linked parent folder is resolved into the root.
    const QString parentLink = place.file(QStringLiteral("Parent"));
    ::symlink(QFile::encodeName(place.path()).constData(), QFile::encodeName(parentLink).constData());
    // The expected value is canonical as well, because the temporary folder may itself lie below a
    // link on some systems.
    EXPECT_EQ(ObsidianVault(parentLink + QStringLiteral("/Notes")).root(), QFileInfo(root).canonicalFilePath());
}

TEST_F(Vault, TheConnectedVaultAnswersTheWindowAndAgentsInTheirOwnWords)
{
    Workspace& workspace = *this->workspace;
    const QString window = QStringLiteral("Connect an Obsidian vault in Settings.");
    const QString agent = QStringLiteral("Allow agent access to the connected vault in Settings.");
    EXPECT_EQ(errorOf([&] { ideas::connectedVault(workspace, false); }), window);
    // The second argument is true for an agent. With nothing connected, an agent gets the same
    // message as when access is not allowed.
    EXPECT_EQ(errorOf([&] { ideas::connectedVault(workspace, true); }), agent);
    workspace.set(QStringLiteral("obsidianVault"), QJsonObject{{QStringLiteral("path"), root}});
    EXPECT_EQ(ideas::connectedVault(workspace, false).root(), QFileInfo(root).canonicalFilePath());
    // A connected path alone opens the vault for the window only; a missing allowAgents counts as
    // no permission.
    EXPECT_EQ(errorOf([&] { ideas::connectedVault(workspace, true); }), agent);
    workspace.set(QStringLiteral("obsidianVault"), QJsonObject{{QStringLiteral("path"), root}, {QStringLiteral("allowAgents"), true}});
    EXPECT_NO_THROW(ideas::connectedVault(workspace, true));
    // A null setting disconnects the vault, and the permission stored with it goes too.
    workspace.set(QStringLiteral("obsidianVault"), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(errorOf([&] { ideas::connectedVault(workspace, true); }), agent);
}

} // namespace
} // namespace quillmere::test
