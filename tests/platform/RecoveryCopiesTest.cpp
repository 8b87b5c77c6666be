// Recovery copies of unsaved writing: the owner-only file, keys that no id can bend, the scope of one
// workspace, and a keeper's timing, its writing on the way out and its removal once stored.
#include "platform/preferences/Preferences.h"
#include "platform/preferences/RecoveryCopies.h"
#include "platform/process/TerminationSignal.h"

#include "support/TestSupport.h"
#include "support/fakes/FakeWallClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <csignal>
#include <optional>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

QJsonObject words(const QString& text) { return {{QStringLiteral("markdown"), text}}; }

} // namespace

TEST(RecoveryCopies, EachIdComesBackExactlyFromAnOwnerOnlyFileWhateverTheUmask)
{
    test::TempFolder folder;
    const test::ScopedUmask open(0);
    RecoveryCopies copies(folder.file(QStringLiteral("config/Quillmere-recovery.json")));
    copies.setScope(QStringLiteral("/home/w/Quillmere Native"));
    // Ids that would reach into another key if the parts were joined as they are.
    const QStringList ids = {QStringLiteral("plain"), QStringLiteral("a/b"), QStringLiteral("a%2Fb"),
                             QStringLiteral("with space"), QStringLiteral("ünï/cødé"), QString()};
    for (const QString& id : ids)
        ASSERT_TRUE(copies.put(QStringLiteral("studio"), id, words(QStringLiteral("text of ") + id)));
    EXPECT_EQ(test::modeOf(copies.fileName()) & 0777, 0600u);
    EXPECT_EQ(QDir(folder.file(QStringLiteral("config"))).entryList(QDir::Files), QStringList{QStringLiteral("Quillmere-recovery.json")})
        << "no temporary file is left behind";
    for (const QString& id : ids) {
        const std::optional<RecoveryCopy> copy = copies.find(QStringLiteral("studio"), id);
        ASSERT_TRUE(copy.has_value()) << id.toStdString();
        EXPECT_EQ(copy->recordID, id);
        EXPECT_EQ(copy->content, words(QStringLiteral("text of ") + id));
        EXPECT_FALSE(copies.find(QStringLiteral("postEditor"), id).has_value());
    }
    EXPECT_EQ(copies.list().size(), ids.size());

    // Another workspace's copies are neither listed nor found here.
    RecoveryCopies other(copies.fileName());
    other.setScope(QStringLiteral("/home/w/Other"));
    EXPECT_TRUE(other.list().isEmpty());
    ASSERT_TRUE(other.put(QStringLiteral("studio"), QStringLiteral("plain"), words(QStringLiteral("elsewhere"))));
    EXPECT_EQ(copies.find(QStringLiteral("studio"), QStringLiteral("plain"))->content, words(QStringLiteral("text of plain")));

    for (const QString& id : ids)
        copies.remove(QStringLiteral("studio"), id);
    EXPECT_TRUE(copies.list().isEmpty());
    other.remove(QStringLiteral("studio"), QStringLiteral("plain"));
    EXPECT_FALSE(QFile::exists(copies.fileName())) << "no copies, no file";
}

TEST(RecoveryCopies, ACopyIsStampedByTheClockItIsHanded)
{
    test::TempFolder folder;
    const auto clock = std::make_shared<test::FakeWallClock>(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 500), QTimeZone::utc()));
    RecoveryCopies copies(folder.file(QStringLiteral("copies.json")), clock);
    ASSERT_TRUE(copies.put(QStringLiteral("studio"), QStringLiteral("d1"), words(QStringLiteral("late"))));
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(copies.put(QStringLiteral("studio"), QStringLiteral("d2"), words(QStringLiteral("later"))));
    EXPECT_EQ(copies.find(QStringLiteral("studio"), QStringLiteral("d1"))->keptAt,
              QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 500), QTimeZone::utc()));
    EXPECT_EQ(copies.find(QStringLiteral("studio"), QStringLiteral("d2"))->keptAt,
              QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 500), QTimeZone::utc()));
}

TEST(RecoveryCopies, APausedEditorKeepsItsWordsAndAStoredOneRemovesThem)
{
    std::unique_ptr<Preferences> preferences = Preferences::temporary();
    RecoveryCopies copies(RecoveryCopies::fileBeside(*preferences));
    EXPECT_EQ(QFileInfo(copies.fileName()).dir(), QFileInfo(preferences->fileName()).dir());
    std::optional<QString> unsaved;
    QObject editor;
    auto* keeper = new RecoveryKeeper(&copies, QStringLiteral("studio"), QStringLiteral("d1"),
                                      [&]() -> std::optional<QJsonObject> {
                                          return unsaved ? std::optional(words(*unsaved)) : std::nullopt;
                                      },
                                      &editor);
    unsaved = QStringLiteral("First lines");
    keeper->edited();
    EXPECT_FALSE(copies.find(QStringLiteral("studio"), QStringLiteral("d1")).has_value()) << "not while typing";
    EXPECT_TRUE(copies.holdsUnsaved());
    ASSERT_TRUE(test::waitUntil([&] { return copies.find(QStringLiteral("studio"), QStringLiteral("d1")).has_value(); },
                                RecoveryKeeper::delayMs + 2000));
    EXPECT_EQ(copies.find(QStringLiteral("studio"), QStringLiteral("d1"))->content, words(QStringLiteral("First lines")));

    // Leaving in a hurry writes what is pending at once.
    unsaved = QStringLiteral("First lines, and more");
    keeper->edited();
    copies.keepAll();
    EXPECT_FALSE(keeper->isPending());
    EXPECT_EQ(copies.find(QStringLiteral("studio"), QStringLiteral("d1"))->content, words(QStringLiteral("First lines, and more")));

    // Stored: the copy goes, and a timer still running writes nothing back.
    keeper->edited();
    unsaved.reset();
    keeper->stored();
    EXPECT_FALSE(keeper->isPending());
    EXPECT_FALSE(copies.find(QStringLiteral("studio"), QStringLiteral("d1")).has_value());
    EXPECT_FALSE(copies.holdsUnsaved());

    // The writer discards: every open editor's copy goes.
    unsaved = QStringLiteral("Again");
    keeper->keepNow();
    ASSERT_TRUE(copies.find(QStringLiteral("studio"), QStringLiteral("d1")).has_value());
    copies.discardAll();
    EXPECT_FALSE(copies.find(QStringLiteral("studio"), QStringLiteral("d1")).has_value());

    // A restore offered for this editor is taken once; one for another record is not.
    copies.offerRestore({QStringLiteral("studio"), QStringLiteral("d2"), words(QStringLiteral("x")), {}});
    EXPECT_FALSE(keeper->takeRestore().has_value());
    copies.offerRestore({QStringLiteral("studio"), QStringLiteral("d1"), words(QStringLiteral("kept")), {}});
    EXPECT_EQ(keeper->takeRestore(), words(QStringLiteral("kept")));
    EXPECT_FALSE(keeper->takeRestore().has_value());

    delete keeper;
    EXPECT_FALSE(copies.holdsUnsaved()) << "a closed editor is no longer asked";
}

TEST(RecoveryCopies, ADamagedFileIsMovedAsideAndNeverWrittenOver)
{
    test::TempFolder folder;
    const QString file = folder.file(QStringLiteral("Quillmere-recovery.json"));
    const QByteArray damaged = R"({"a":{"editor":"studio","content":{"markdown":"every word"}})" "\x01";
    for (const QByteArray& bytes : {damaged, QByteArray("[1, 2]")}) {
        QFile planted(file);
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write(bytes);
        planted.close();
        RecoveryCopies copies(file);
        EXPECT_TRUE(copies.list().isEmpty());
        ASSERT_TRUE(copies.put(QStringLiteral("studio"), QStringLiteral("d1"), words(QStringLiteral("new"))));
        EXPECT_EQ(copies.list().size(), 1) << "a new file was started";
        const QStringList aside = QDir(folder.path()).entryList({QStringLiteral("Quillmere-recovery.json.damaged-*")}, QDir::Files);
        ASSERT_FALSE(aside.isEmpty()) << bytes.constData();
        QFile kept(QDir(folder.path()).filePath(aside.last()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes) << "the damaged file's words are still on disk";
        kept.close();
        kept.remove();
        QFile::remove(file);
    }
}

TEST(RecoveryCopies, ADiscardedEditorKeepsNoCopyOfTheWordsGivenUpAndNamesWhatItHolds)
{
    test::TempFolder folder;
    RecoveryCopies copies(folder.file(QStringLiteral("copies.json")));
    QObject editor;
    QString text = QStringLiteral("words");
    auto* keeper = new RecoveryKeeper(
        &copies, QStringLiteral("record"), QStringLiteral("i1"),
        [&]() -> std::optional<QJsonObject> { return text.isEmpty() ? std::nullopt : std::optional(words(text)); }, &editor,
        QStringLiteral("This idea"));
    EXPECT_EQ(copies.unsavedSubject(), QStringLiteral("This idea"));
    keeper->edited();
    copies.discardAll();
    EXPECT_FALSE(copies.holdsUnsaved()) << "the editor still shows the words while it closes";
    EXPECT_FALSE(copies.unsavedSubject().has_value());
    copies.keepAll();
    keeper->keepNow();
    EXPECT_FALSE(copies.find(QStringLiteral("record"), QStringLiteral("i1")).has_value()) << "given up, never offered back";
    // New words after that are the writer's again.
    text = QStringLiteral("other words");
    keeper->edited();
    EXPECT_TRUE(copies.holdsUnsaved());
    keeper->keepNow();
    EXPECT_TRUE(copies.find(QStringLiteral("record"), QStringLiteral("i1")).has_value());
}

TEST(TerminationSignal, SigtermSigintAndSighupArriveInTheEventLoopInsteadOfEndingTheProcess)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        TerminationSignal termination;
        ASSERT_TRUE(termination.isInstalled());
        QSignalSpy received(&termination, &TerminationSignal::received);
        ASSERT_EQ(::raise(signal), 0);
        ASSERT_EQ(::raise(signal), 0);
        ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); })) << signal;
        QCoreApplication::processEvents();
        EXPECT_EQ(received.size(), 1) << "two signals read in one turn are one request";
    }
}
