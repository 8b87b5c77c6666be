// The backup controls in the window, driven as a writer would: the Storage & backups section with
// the keyboard and the mouse (Tab to each control with the focus ring on it, the whole section
// within 1280 by 720, the sentence shown where no systemd runs for the user, Back Up Now stopped
// by its Cancel and by Escape), and Export Backup… from the File menu with real keys, once
// cancelled half way and once to the end. Pictures go to build/test-output/backup/.
#include "backup/BackupStatus.h"
#include "backup/DailyBackup.h"
#include "backup/ui/BackupControls.h"
#include "backup/ui/ExportBackupCommand.h"
#include "model/ScheduleDate.h"
#include "settings/ui/SettingsPage.h"
#include "settings/ui/SettingsSections.h"
#include "support/FilePanels.h"
#include "support/MenuClicks.h"
#include "support/ShownWindow.h"
#include "support/fakes/MemoryLaunchAgent.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFocusFrame>
#include <QLabel>
#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace quillmere {
namespace {

namespace Keys = DailyBackup::Keys;
namespace Sections = settings::SettingsSections;

class BackupViewTest : public test::ShownWindowTest {
protected:
    test::TempFolder target;

    void prepare(WorkspaceWindow& shown) override { shown.resize(1280, 720); }

    void openSection()
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        press(QStringLiteral("page.Settings"));
        press(QStringLiteral("settings.section.") + Sections::storageAndBackups);
        ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("backup.controls")) != nullptr; }));
    }
    void picture(const QString& name) const
    {
        EXPECT_TRUE(window->grab().save(test::outputFolder(QStringLiteral("backup")) + QLatin1Char('/') + name + ".png"));
    }
    test::MemoryLaunchAgent& agent() const { return static_cast<test::MemoryLaunchAgent&>(services->launchAgent()); }
    QStringList archives() const { return QDir(target.path()).entryList({QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden); }
    QStringList workingFiles(const QString& in) const
    {
        return QDir(in).entryList({QStringLiteral(".transfer-*"), QStringLiteral(".quillmere-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System);
    }
    // A large image in the workspace, so that writing the archive takes long enough to stop it.
    void addLargeImage()
    {
        const QString images = folder.file(QStringLiteral("ws/images"));
        QDir().mkpath(images);
        QFile image(QDir(images).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png")));
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        const QByteArray piece(1024 * 1024, 'q');
        for (int i = 0; i < 400; ++i)
            ASSERT_EQ(image.write(piece), piece.size());
    }
};

TEST_F(BackupViewTest, WithoutAFolderOnlyChoosingOneIsOfferedAndRestoreAndImportAreReady)
{
    openSection();
    EXPECT_EQ(shown<QLabel>(QStringLiteral("backup.folder"))->text(), "Choose where to save daily ZIP files.");
    EXPECT_FALSE(shown<QAbstractButton>(QStringLiteral("backup.dailyEnabled"))->isEnabled());
    EXPECT_FALSE(shown<QAbstractButton>(QStringLiteral("backup.backUpNow"))->isEnabled());
    EXPECT_TRUE(shown<QAbstractButton>(QStringLiteral("backup.chooseFolder"))->isEnabled());
    EXPECT_TRUE(shown<QAbstractButton>(QStringLiteral("backup.export"))->isEnabled());
    // The window's own restore and import commands stand behind these two.
    EXPECT_TRUE(shown<QAbstractButton>(QStringLiteral("backup.restore"))->isEnabled());
    EXPECT_TRUE(shown<QAbstractButton>(QStringLiteral("backup.importFolder"))->isEnabled());
    EXPECT_EQ(shown(QStringLiteral("backup.restoreNotBuilt")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("backup.lastBackup")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("backup.timerRuns")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("backup.timerWaits")), nullptr);
    picture("storage-no-folder");

    // "Choose folder…" with the keyboard; the folder typed into the panel becomes the backup folder.
    bool panelSeen = false;
    test::answerFilePanel(
        window.get(), [](QFileDialog* panel) { return panel->objectName() == QLatin1String("backup.folderPanel"); },
        target.path(), [&](QFileDialog* panel) {
            panelSeen = true;
            EXPECT_EQ(panel->windowTitle(), "Choose a folder for daily Quillmere backups");
            EXPECT_TRUE(panel->grab().save(test::outputFolder(QStringLiteral("backup")) + "/choose-folder-panel.png"));
        });
    auto* choose = shown<QAbstractButton>(QStringLiteral("backup.chooseFolder"));
    ASSERT_TRUE(test::tabTo(choose));
    ASSERT_TRUE(test::pressKey(choose, Qt::Key_Space));
    ASSERT_TRUE(test::waitUntil([&] { return ws->settings().value(Keys::folder).toString() == target.path(); }));
    test::settleEvents();
    EXPECT_TRUE(panelSeen);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("backup.folder"))->text(), target.path());
    EXPECT_TRUE(shown<QAbstractButton>(QStringLiteral("backup.dailyEnabled"))->isEnabled());
    EXPECT_TRUE(shown<QAbstractButton>(QStringLiteral("backup.backUpNow"))->isEnabled());
    EXPECT_TRUE(archives().isEmpty()) << "daily backups are still off";
    picture("storage-folder-chosen");
}

TEST_F(BackupViewTest, TheWriterSwitchesDailyBackupsOnBacksUpNowAndTabReachesEveryControl)
{
    ws->set(Keys::folder, target.path());
    openSection();
    EXPECT_EQ(shown<QLabel>(QStringLiteral("backup.folder"))->text(), target.path());

    // The switch registers the timer; it then reads as running.
    press(QStringLiteral("backup.dailyEnabled"));
    ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("backup.timerRuns")) != nullptr; }));
    EXPECT_TRUE(ws->settings().value(Keys::enabled).toBool());
    EXPECT_TRUE(agent().calls.contains(QStringLiteral("register")));
    EXPECT_EQ(ws->settings().value(Keys::registration).toString(), "program:units");
    EXPECT_EQ(shown<QLabel>(QStringLiteral("backup.timerRuns"))->text(),
              "Runs at 3:00 a.m. while you’re signed in. Quillmere retries later if the backup folder was unavailable.");
    // Switching on runs the check at once: the day's first backup, recorded when the run ends.
    ASSERT_TRUE(test::waitUntil([&] { return !ws->settings().value(Keys::lastFile).toString().isEmpty(); }, 20000));
    EXPECT_EQ(archives().size(), 1);

    // Back Up Now makes another, says so, and shows the last backup.
    ws->setNotice(std::nullopt);
    press(QStringLiteral("backup.backUpNow"));
    ASSERT_TRUE(test::waitUntil([&] { return ws->notice() == std::optional<QString>(QStringLiteral("Backup ZIP saved")); }, 20000))
        << ws->error().value_or(QString()).toStdString();
    EXPECT_EQ(archives().size(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("backup.lastBackup")) != nullptr; }));
    // The abbreviated date and the shortened time: "Last backup Dec 15, 2026, 20:59".
    const QString last = shown<QLabel>(QStringLiteral("backup.lastBackup"))->text();
    const QDateTime made = scheduleDate(ws->settings().value(Keys::lastSuccess).toString()).value_or(QDateTime()).toLocalTime();
    EXPECT_TRUE(last.startsWith("Last backup " + QLocale().toString(made.date(), QStringLiteral("MMM d, yyyy")) + ", "))
        << last.toStdString();
    EXPECT_FALSE(last.contains(QRegularExpression(QStringLiteral("\\d:\\d\\d:\\d\\d")))) << "the time is shown without seconds";
    EXPECT_NE(shown(QStringLiteral("backup.showFile")), nullptr);
    EXPECT_TRUE(shown<QAbstractButton>(QStringLiteral("backup.backUpNow"))->isEnabled());
    // Here no file manager answers (no desktop runs the tests): the section says so and where the file is.
    ws->setError(std::nullopt);
    press(QStringLiteral("backup.showFile"));
    ASSERT_TRUE(test::waitUntil([&] { return ws->error().has_value(); }));
    EXPECT_EQ(ws->error(), QStringLiteral("No file manager answered; the last backup is %1.")
                               .arg(ws->settings().value(Keys::lastFile).toString()));
    ws->setError(std::nullopt);

    // A failure stays in view, and a registration failure too while daily backups are on.
    ws->set(Keys::lastError, QStringLiteral("The disk is full."));
    services->backupStatus().setBackupRegistrationError(QStringLiteral("systemd said no."));
    test::settleEvents();
    EXPECT_EQ(shown<QLabel>(QStringLiteral("backup.lastError"))->text(), "The disk is full.");
    EXPECT_EQ(shown<QLabel>(QStringLiteral("backup.registrationError"))->text(), "systemd said no.");

    // Everything fits the window across.
    auto* controls = shown(QStringLiteral("backup.controls"));
    EXPECT_EQ(window->size(), QSize(1280, 720));
    for (QWidget* control : test::tabStops(*controls))
        EXPECT_LE(control->mapTo(window.get(), QPoint(control->width(), 0)).x(), window->width())
            << control->objectName().toStdString();
    picture("storage-daily-on");

    // Tab reaches every control, each with the focus ring around it and scrolled into view.
    const QSet<QWidget*> expected = test::tabStops(*controls);
    ASSERT_GE(expected.size(), 5);
    test::tabThroughWithRing(*window, expected, [&](QWidget* now) {
        const QRect inWindow(now->mapTo(window.get(), QPoint(0, 0)), now->size());
        EXPECT_TRUE(window->rect().contains(inWindow)) << now->objectName().toStdString() << " is out of view";
        if (now->objectName() == QStringLiteral("backup.backUpNow"))
            picture("storage-focus-back-up-now");
    });

    // Switching off with the keyboard removes the timer and hides its sentence and the registration failure.
    auto* toggle = shown<QAbstractButton>(QStringLiteral("backup.dailyEnabled"));
    ASSERT_TRUE(test::tabTo(toggle, 200));
    ASSERT_TRUE(test::pressKey(toggle, Qt::Key_Space));
    ASSERT_TRUE(test::waitUntil([&] { return !ws->settings().value(Keys::enabled).toBool(); }));
    test::settleEvents();
    EXPECT_EQ(agent().calls.last(), "status");
    EXPECT_TRUE(agent().calls.contains(QStringLiteral("unregister")));
    EXPECT_EQ(shown(QStringLiteral("backup.timerRuns")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("backup.registrationError")), nullptr);
    EXPECT_NE(shown(QStringLiteral("backup.lastError")), nullptr) << "the last failure stays";
}

// Where the writer's computer runs no systemd for them, switching daily backups on says so at once,
// and the section keeps saying it instead of pointing at a timer that cannot exist.
TEST_F(BackupViewTest, WithoutAUserSystemdTheSectionSaysBackupsRunOnlyWhileQuillmereIsOpen)
{
    agent().state = LaunchAgentStatus::notFound;
    agent().failure = noUserSystemdSentence;
    ws->set(Keys::folder, target.path());
    openSection();
    press(QStringLiteral("backup.dailyEnabled"));
    // Backups still run while the program is open: the check right after switching on makes one.
    ASSERT_TRUE(test::waitUntil([&] { return !ws->settings().value(Keys::lastFile).toString().isEmpty(); }, 20000));
    EXPECT_EQ(archives().size(), 1);
    test::settleEvents();
    EXPECT_TRUE(ws->settings().value(Keys::enabled).toBool());
    EXPECT_EQ(ws->error(), std::optional<QString>(noUserSystemdSentence));
    ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("backup.timerWaits")) != nullptr; }));
    EXPECT_EQ(shown<QLabel>(QStringLiteral("backup.timerWaits"))->text(), noUserSystemdSentence);
    EXPECT_EQ(shown(QStringLiteral("backup.timerRuns")), nullptr);
    picture("storage-no-user-systemd");
}

// With daily backups on and the timer not running, the section says what is true of it: none
// installed, or masked by the writer; never a timer that is not there.
TEST_F(BackupViewTest, TheSectionSaysWhatIsTrueOfTheTimer)
{
    ws->set(Keys::folder, target.path());
    ws->set(Keys::enabled, true);
    const struct {
        LaunchAgentStatus state;
        const char* said;
    } cases[] = {
        {LaunchAgentStatus::notRegistered, "Quillmere checks for a daily backup while it’s open. No systemd user timer is "
                                           "installed, so it doesn’t back up while it’s closed."},
        {LaunchAgentStatus::requiresApproval, "Quillmere checks for a daily backup while it’s open. Its systemd user timer "
                                              "is masked: unmask it to back up while it’s closed."},
    };
    openSection();
    for (const auto& c : cases) {
        agent().state = c.state;
        // A new registration makes the section ask the timer's state again.
        ws->set(Keys::registration, QStringLiteral("asked-%1").arg(int(c.state)));
        ASSERT_TRUE(test::waitUntil([&] {
            auto* label = shown<QLabel>(QStringLiteral("backup.timerWaits"));
            return label && label->text() == QString::fromUtf8(c.said);
        })) << c.said;
        EXPECT_EQ(shown(QStringLiteral("backup.timerRuns")), nullptr);
    }
    picture("storage-timer-masked");

    // A timer refused for the program's path says why, and stays said.
    const QString refused = QStringLiteral("The daily backup timer runs only an installed copy of Quillmere.");
    agent().state = LaunchAgentStatus::notRegistered;
    agent().failure = refused;
    press(QStringLiteral("backup.dailyEnabled")); // off
    ASSERT_TRUE(test::waitUntil([&] { return !ws->settings().value(Keys::enabled).toBool(); }));
    press(QStringLiteral("backup.dailyEnabled")); // on again: the timer is asked for and refused
    ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("backup.registrationError")) != nullptr; }));
    EXPECT_EQ(shown<QLabel>(QStringLiteral("backup.registrationError"))->text(), refused);
    picture("storage-timer-refused");
}

// Back Up Now on a workspace large enough to still be writing: the bar shows how far it is, Escape
// stops it after a click and Space on Cancel after the keys, each time with no archive and no
// working file left, no failure recorded, and the section saying that nothing was saved.
TEST_F(BackupViewTest, BackUpNowShowsItsProgressAndCancelOrEscapeStopsItLeavingNothing)
{
    addLargeImage();
    ws->set(Keys::folder, target.path());
    ws->set(Keys::lastError, QStringLiteral("The disk was full."));
    openSection();
    const auto progressShown = [&] {
        auto* bar = shown<QProgressBar>(QStringLiteral("backup.backUpProgress"));
        return bar && bar->maximum() > 0 && bar->value() > 0;
    };
    const auto stopped = [&] { return shown(QStringLiteral("backup.backUpCancelled")) != nullptr; };
    const auto leftNothing = [&] {
        EXPECT_TRUE(archives().isEmpty()) << archives().join(u' ').toStdString();
        EXPECT_TRUE(workingFiles(target.path()).isEmpty()) << workingFiles(target.path()).join(u' ').toStdString();
        EXPECT_TRUE(workingFiles(folder.file(QStringLiteral("ws"))).isEmpty());
        EXPECT_FALSE(ws->error()) << "a cancelled backup is not an error";
        EXPECT_FALSE(ws->notice());
        EXPECT_EQ(ws->settings().value(Keys::lastError).toString(), "The disk was full.") << "the last real failure stays";
        EXPECT_TRUE(ws->settings().value(Keys::lastFile).toString().isEmpty());
        EXPECT_EQ(shown<QLabel>(QStringLiteral("backup.backUpCancelled"))->text(), "Backup cancelled. Nothing was saved.");
        EXPECT_EQ(shown(QStringLiteral("backup.cancelBackUp")), nullptr);
        EXPECT_TRUE(shown<QAbstractButton>(QStringLiteral("backup.backUpNow"))->isEnabled());
    };

    // Clicked with the mouse, stopped with Escape.
    press(QStringLiteral("backup.backUpNow"));
    ASSERT_TRUE(test::waitUntil(progressShown, 30000));
    EXPECT_FALSE(shown<QAbstractButton>(QStringLiteral("backup.backUpNow"))->isEnabled());
    ASSERT_NE(shown(QStringLiteral("backup.cancelBackUp")), nullptr);
    picture("storage-backing-up");
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Escape));
    ASSERT_TRUE(test::waitUntil(stopped, 30000));
    test::settleEvents();
    leftNothing();
    picture("storage-backup-cancelled");

    // Started with Space; the focus waits on Cancel with its ring, and Space there stops it.
    auto* backUpNow = shown<QAbstractButton>(QStringLiteral("backup.backUpNow"));
    ASSERT_TRUE(test::tabTo(backUpNow));
    ASSERT_TRUE(test::pressKey(backUpNow, Qt::Key_Space));
    EXPECT_FALSE(stopped()) << "a new run clears the word about the last one";
    ASSERT_TRUE(test::waitUntil(progressShown, 30000));
    auto* cancel = shown<QAbstractButton>(QStringLiteral("backup.cancelBackUp"));
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return cancel->hasFocus(); }));
    auto* ring = window->findChild<QFocusFrame*>(QStringLiteral("studioFocusRing"));
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible() && ring->widget() == cancel);
    picture("storage-focus-cancel-backup");
    ASSERT_TRUE(test::pressKey(cancel, Qt::Key_Space));
    ASSERT_TRUE(test::waitUntil(stopped, 30000));
    test::settleEvents();
    leftNothing();
    ASSERT_TRUE(test::waitUntil([&] { return backUpNow->hasFocus(); })) << "the focus goes back to Back Up Now";
}

// --- Export Backup… from the File menu --------------------------------------------------------

class ExportFromMenu : public BackupViewTest {
protected:
    // Once the save panel is up, checks the name it proposes, then saves at `path` with the keys.
    void answerSavePanel(const QString& path)
    {
        test::answerFilePanel(
            window.get(), [](QFileDialog* panel) { return panel->objectName() == backup::ExportBackupCommand::savePanelName; },
            path, [](QFileDialog* panel) {
                auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                EXPECT_TRUE(name->text().startsWith("Quillmere-backup-")) << name->text().toStdString();
            });
    }
    // Opens File with Alt+F, walks up from its end to "Export Backup…" and presses Return, as a
    // writer does, then saves at `path`.
    void exportWithKeys(const QString& path)
    {
        answerSavePanel(path);
        ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_F, Qt::AltModifier));
        QMenu* file = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (file = test::openPopupMenu()) != nullptr; }));
        for (int step = 0; step < 8 && !(file->activeAction() && file->activeAction()->text() == "Export Backup…"); ++step)
            ASSERT_TRUE(test::pressKey(file, Qt::Key_Up));
        ASSERT_NE(file->activeAction(), nullptr);
        ASSERT_EQ(file->activeAction()->text(), "Export Backup…");
        ASSERT_TRUE(test::pressKey(file, Qt::Key_Return));
    }
};

TEST_F(ExportFromMenu, CancelledHalfWayLeavesNoFileAndOtherwiseSavesTheWholeArchive)
{
    addLargeImage();
    const QString destination = target.file(QStringLiteral("My backup.zip"));
    exportWithKeys(destination);
    QProgressDialog* progress = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        progress = shown<QProgressDialog>(backup::ExportBackupCommand::progressName);
        return progress && progress->value() > 0;
    }, 30000));
    EXPECT_LT(progress->value(), progress->maximum());
    EXPECT_TRUE(progress->grab().save(test::outputFolder(QStringLiteral("backup")) + "/export-progress.png"));
    // Escape goes to the progress window the moment it shows progress: the glance the shared key
    // step takes at a new window first lets a fast disk finish the export before the key.
    QTest::keyClick(progress, Qt::Key_Escape);
    const auto finished = [&] { return window->findChild<backup::ExportBackupCommand*>() == nullptr; };
    ASSERT_TRUE(test::waitUntil(finished, 30000));
    test::settleEvents();
    EXPECT_EQ(shown<QProgressDialog>(backup::ExportBackupCommand::progressName), nullptr);
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_TRUE(workingFiles(target.path()).isEmpty()) << workingFiles(target.path()).join(u' ').toStdString();
    EXPECT_TRUE(workingFiles(folder.file(QStringLiteral("ws"))).isEmpty());
    EXPECT_FALSE(ws->error()) << "a cancelled export is not an error";

    // Again from the Storage & backups section, its button pressed with the keyboard, to the end.
    openSection();
    auto* button = shown<QAbstractButton>(QStringLiteral("backup.export"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(test::tabTo(button));
    answerSavePanel(destination);
    ASSERT_TRUE(test::pressKey(button, Qt::Key_Space));
    ASSERT_TRUE(test::waitUntil([&] { return ws->notice() == std::optional<QString>(QStringLiteral("Backup ZIP saved")); }, 60000))
        << ws->error().value_or(QString()).toStdString();
    ASSERT_TRUE(test::waitUntil(finished, 30000));
    EXPECT_GT(QFileInfo(destination).size(), 400 * 1024 * 1024);
    EXPECT_TRUE(workingFiles(target.path()).isEmpty());
    EXPECT_TRUE(workingFiles(folder.file(QStringLiteral("ws"))).isEmpty());
}

} // namespace
} // namespace quillmere
