// The restore command as a writer meets it in the window: File, "Import / Restore…", the review
// with its counts, Return pressing Cancel (nothing changes, no working folder stays), and the
// restore button with the keys (the records arrive, the notice says so). Pictures of the review
// go to the test output folder.
#include "app/ui/WorkspaceWindow.h"
#include "backup/WorkspaceArchive.h"
#include "backup/ui/RestoreCommands.h"
#include "support/MenuClicks.h"
#include "support/ShownWindow.h"
#include "support/TestSupport.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceDatabase.h"

#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace quillmere::restorereview {
namespace {

class RestoreReviewTest : public test::ShownWindowTest {
protected:
    void prepare(WorkspaceWindow& shown) override { shown.resize(1280, 720); }

    // A backup of another workspace holding one project and two drafts.
    QString makeBackup()
    {
        Workspace other(backups.file(QStringLiteral("other")));
        WorkspaceRecord draft = WorkspaceRecord::newRecord(QString(RecordKind::draft), other.projectID(), other.now());
        draft.setText(QStringLiteral("content"), QStringLiteral("From the backup"));
        other.save(draft);
        WorkspaceRecord second = WorkspaceRecord::newRecord(QString(RecordKind::draft), other.projectID(), other.now());
        second.setText(QStringLiteral("content"), QStringLiteral("Also from the backup"));
        other.save(second);
        const QString path = backups.file(QStringLiteral("Quillmere-backup.zip"));
        test::await(WorkspaceArchive::exportWorkspace(other, path));
        backupRecords = other.database()->records().size();
        return path;
    }

    // Opens File from the menu bar with the pointer and clicks "Import / Restore…".
    void chooseRestoreFromMenu()
    {
        QMenuBar* bar = window->menuBar();
        QAction* file = nullptr;
        for (QAction* menu : bar->actions()) {
            if (menu->menu() && menu->menu()->objectName() == QLatin1String("menu.file"))
                file = menu;
        }
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(test::pickFromMenu([&] { QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center()); },
                                       QStringLiteral("Import / Restore\u2026")));
    }

    // Waits for the review, keeps its picture and texts, then runs `answer` on it.
    void whenReviewOpens(const QString& picture, const std::function<void(QMessageBox*)>& answer)
    {
        auto* watch = new QTimer(window.get());
        watch->setInterval(10);
        QObject::connect(watch, &QTimer::timeout, window.get(), [this, watch, picture, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->focusWidget())
                return;
            watch->stop();
            watch->deleteLater();
            asked = box->text() + QLatin1Char('\n') + box->informativeText();
            box->grab().save(QDir(test::outputFolder(QStringLiteral("backup"))).filePath(picture));
            answer(box);
        });
        watch->start();
    }

    QStringList stagingFolders() const
    {
        return QDir(*ws->directory()).entryList({QStringLiteral(".transfer-*")}, QDir::AllEntries | QDir::Hidden);
    }

    test::TempFolder backups;
    QString asked;
    qsizetype backupRecords = 0;
};

TEST_F(RestoreReviewTest, ReturnCancelsAndTheRestoreButtonRestores)
{
    const QString backup = makeBackup();
    backup::RestoreCommands& commands = window->restoreCommands();
    commands.chooseBackupFile = [backup](QWidget*) { return std::optional<QString>(backup); };
    const QList<WorkspaceRecord> before = ws->database()->records();

    // Return presses Cancel, the default button.
    whenReviewOpens(QStringLiteral("restore-review.png"), [](QMessageBox* box) {
        QTest::keyClick(box->focusWidget(), Qt::Key_Return);
    });
    chooseRestoreFromMenu();
    ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty() && !commands.restoringBackup(); }, 20000));
    EXPECT_EQ(asked, QStringLiteral("Restore this backup?\nAdd %1 records and restore 0 media files. Replace 0 matching "
                                    "records. Restored posts will need a new schedule.").arg(backupRecords));
    EXPECT_EQ(ws->database()->records(), before);
    EXPECT_TRUE(stagingFolders().isEmpty());
    EXPECT_FALSE(ws->notice().has_value());

    // Tab to "Restore backup", then Return.
    asked.clear();
    whenReviewOpens(QStringLiteral("restore-review-confirm.png"), [](QMessageBox* box) {
        EXPECT_TRUE(test::chooseWithKeys(box, QStringLiteral("Restore backup")));
    });
    chooseRestoreFromMenu();
    ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty() && !commands.restoringBackup(); }, 20000));
    EXPECT_EQ(ws->notice(), QStringLiteral("Workspace restored"));
    EXPECT_FALSE(ws->error().has_value()) << ws->error().value_or(QString()).toStdString();
    EXPECT_EQ(ws->database()->records().size(), before.size() + backupRecords);
    EXPECT_TRUE(stagingFolders().isEmpty());
    window->grab().save(QDir(test::outputFolder(QStringLiteral("backup"))).filePath(QStringLiteral("restored-window.png")));
}

} // namespace
} // namespace quillmere::restorereview
