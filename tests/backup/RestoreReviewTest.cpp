// The restore command as a writer meets it in the window: File, "Import / Restore…", the review
// with its counts, Return pressing Cancel (nothing changes, no working folder stays), and the
// restore button with the keys (the records arrive, the notice says so); and "Import Workspace
// Folder…" with the folder typed into the system's folder panel, the import confirmed with the
// keys and the window switched to the imported project; and a large backup whose reading shows
// its progress and stops at Escape, leaving the workspace as it was and saying it stopped; and a
// backup exported from the File menu that brings back, through the same menu, what was edited and
// deleted after it, read through the built program's agent tools. Pictures of the reviews and the
// windows go to the test output folder.
#include "app/ui/WorkspaceWindow.h"
#include "backup/WorkspaceArchive.h"
#include "backup/ui/ExportBackupCommand.h"
#include "backup/ui/RestoreCommands.h"
#include "base/Json.h"
#include "platform/archive/ZipArchive.h"
#include "support/FilePanels.h"
#include "support/MenuClicks.h"
#include "support/PersonInput.h"
#include "support/ShownWindow.h"
#include "support/StoredVideo.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceDatabase.h"

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCompleter>
#include <QCryptographicHash>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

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
    void chooseRestoreFromMenu() { chooseFromFileMenu(QStringLiteral("Import / Restore\u2026")); }

    // Opens File from the menu bar with the pointer and clicks `item`.
    void chooseFromFileMenu(const QString& item)
    {
        QMenuBar* bar = window->menuBar();
        QAction* file = nullptr;
        for (QAction* menu : bar->actions()) {
            if (menu->menu() && menu->menu()->objectName() == QLatin1String("menu.file"))
                file = menu;
        }
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(test::pickFromMenu(
            [&] { EXPECT_TRUE(test::clickOn(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center())); }, item));
    }

    // Answers the next folder panel by typing `folder` into it and pressing Return, as a writer
    // does, keeping a picture of the panel.
    void answerFolderPanel(const QString& folder)
    {
        test::answerFilePanel(
            window.get(), [](QFileDialog* panel) { return panel->fileMode() == QFileDialog::Directory; }, folder,
            [this](QFileDialog* panel) {
                panel->grab().save(QDir(test::outputFolder(QStringLiteral("backup"))).filePath(QStringLiteral("import-folder-panel.png")));
                folderPanelSeen = true;
            });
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

    // Keeps the text of the error alert, when the box is that alert rather than a review, and
    // closes the box with Escape.
    std::function<void(QMessageBox*)> dismissWithEscape()
    {
        alerted.clear();
        return [this](QMessageBox* box) {
            if (box->objectName() == QLatin1String("errorAlert"))
                alerted = box->text();
            EXPECT_TRUE(test::pressKey(box, Qt::Key_Escape));
        };
    }

    QStringList stagingFolders() const
    {
        return QDir(*ws->directory()).entryList({QStringLiteral(".transfer-*")}, QDir::AllEntries | QDir::Hidden);
    }

    test::TempFolder backups;
    bool folderPanelSeen = false;
    QString asked;
    QString alerted;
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
        EXPECT_TRUE(test::pressKey(box, Qt::Key_Return));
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

// A writer backs up, publishes one draft and edits another, then restores the backup from the File
// menu through the system's open panel: the review says the published draft is kept, and after
// the restore it still reads as published while the other draft is back as it was.
TEST_F(RestoreReviewTest, RestoringFromTheMenuKeepsADraftPublishedSinceTheBackup)
{
    WorkspaceRecord published = WorkspaceRecord::newRecord(QString(RecordKind::draft), ws->projectID(), ws->now());
    published.setText(QStringLiteral("content"), QStringLiteral("Tide tables, first cut"));
    published = ws->save(published);
    WorkspaceRecord edited = WorkspaceRecord::newRecord(QString(RecordKind::draft), ws->projectID(), ws->now());
    edited.setText(QStringLiteral("content"), QStringLiteral("Harbour lights, first cut"));
    edited = ws->save(edited);
    const QString path = backups.file(QStringLiteral("Before-publishing.zip"));
    test::await(WorkspaceArchive::exportWorkspace(*ws, path));

    published.setText(QStringLiteral("content"), QStringLiteral("Tide tables, as published"));
    published = ws->save(published);
    WorkspaceRecord receipt = WorkspaceRecord::newRecord(QString(RecordKind::publication), ws->projectID(), ws->now());
    receipt.setText(QStringLiteral("draftId"), published.id());
    receipt.setText(QStringLiteral("status"), QStringLiteral("published"));
    ws->put(receipt);
    edited.setText(QStringLiteral("content"), QStringLiteral("Harbour lights, rewritten"));
    edited = ws->save(edited);
    const auto content = [&](const QString& id) {
        for (const WorkspaceRecord& record : ws->database()->records()) {
            if (record.id() == id)
                return record[QStringLiteral("content")];
        }
        return QString();
    };

    bool panelSeen = false;
    test::answerFilePanel(
        window.get(), [](QFileDialog* panel) { return panel->fileMode() == QFileDialog::ExistingFile; }, path,
        [&](QFileDialog* panel) {
            panelSeen = true;
            panel->grab().save(QDir(test::outputFolder(QStringLiteral("backup"))).filePath(QStringLiteral("restore-open-panel.png")));
        });
    whenReviewOpens(QStringLiteral("restore-review-keeps-published.png"), [](QMessageBox* box) {
        EXPECT_TRUE(test::chooseWithKeys(box, QStringLiteral("Restore backup")));
    });
    backup::RestoreCommands& commands = window->restoreCommands();
    chooseRestoreFromMenu();
    ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty() && !commands.restoringBackup(); }, 30000));
    EXPECT_TRUE(panelSeen);
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Restore this backup?\nAdd 0 records and restore 0 media files.")))
        << asked.toStdString();
    EXPECT_TRUE(asked.endsWith(QStringLiteral("\n\nKeep 1 matching records with publishing history or Substack links.")))
        << asked.toStdString();
    EXPECT_FALSE(ws->error().has_value()) << ws->error().value_or(QString()).toStdString();
    EXPECT_EQ(ws->notice(), QStringLiteral("Workspace restored"));
    EXPECT_EQ(content(published.id()), QStringLiteral("Tide tables, as published"));
    EXPECT_EQ(content(edited.id()), QStringLiteral("Harbour lights, first cut"));
    EXPECT_TRUE(stagingFolders().isEmpty());
    test::settleEvents();
    window->grab().save(QDir(test::outputFolder(QStringLiteral("backup"))).filePath(QStringLiteral("restored-keeps-published.png")));
}

// An older JSON backup restored from the Storage & backups section: the review says it brings text
// only, and the writer's profile then reads in Voice & projects as a save would have stored it,
// with nothing left to save.
TEST_F(RestoreReviewTest, AnOlderJsonBackupFromTheSectionBringsItsProfileAsSaved)
{
    const QString path = backups.file(QStringLiteral("Older backup.json"));
    ASSERT_TRUE(QFile::copy(QDir(qEnvironmentVariable("QUILLMERE_TEST_DATA")).filePath(QStringLiteral("backup/older-profile.json")), path));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    press(QStringLiteral("page.Settings"));
    press(QStringLiteral("settings.section.Storage & backups"));
    test::answerFilePanel(window.get(), [](QFileDialog* panel) { return panel->fileMode() == QFileDialog::ExistingFile; }, path);
    whenReviewOpens(QStringLiteral("restore-review-older-json.png"), [](QMessageBox* box) {
        EXPECT_TRUE(test::chooseWithKeys(box, QStringLiteral("Restore backup")));
    });
    backup::RestoreCommands& commands = window->restoreCommands();
    press(QStringLiteral("backup.restore"));
    ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty() && !commands.restoringBackup(); }, 30000));
    EXPECT_TRUE(asked.contains(QStringLiteral("Add 2 records and restore 0 media files.")));
    EXPECT_TRUE(asked.endsWith(QStringLiteral("\n\nOlder JSON backups contain text only. Reattach media after restoring.")))
        << asked.toStdString();
    EXPECT_EQ(ws->notice(), QStringLiteral("Workspace restored"));
    EXPECT_FALSE(ws->error().has_value()) << ws->error().value_or(QString()).toStdString();

    press(QStringLiteral("page.Settings"));
    press(QStringLiteral("settings.section.Voice & projects"));
    ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("personalProfile")) != nullptr; }));
    EXPECT_EQ(shown<QPlainTextEdit>(QStringLiteral("personalProfile.voice"))->toPlainText(), "Warm and plain.");
    EXPECT_EQ(shown<QLineEdit>(QStringLiteral("personalProfile.hashtags"))->text(), "writing, tides");
    for (const auto& [source, on] : {std::pair{"x", true}, {"news", false}, {"instagram", false}, {"linkedin", true}})
        EXPECT_EQ(shown<QAbstractButton>(QStringLiteral("personalProfile.source.") + source)->isChecked(), on) << source;
    EXPECT_FALSE(shown<QAbstractButton>(QStringLiteral("personalProfile.save"))->isEnabled()) << "nothing is left to save";
    window->grab().save(QDir(test::outputFolder(QStringLiteral("backup"))).filePath(QStringLiteral("restored-older-profile.png")));
}

// An older JSON backup whose idea is only its topic restores from the menu with the topic as the
// idea; one holding a record this app cannot store is refused at the review, naming that record,
// and the workspace stays as it was.
TEST_F(RestoreReviewTest, WhatTheReviewOfAnOlderBackupAcceptsIsRestored)
{
    const QString project = QStringLiteral("5b0c2f7e-1d43-4a8e-9c61-3f2a7d9e4b10");
    const QString idea = QStringLiteral("1f6a9c3e-5b27-4d80-a3e4-9c0d2b7f6e18");
    const auto olderBackup = [&](const QString& name, const QJsonArray& sources) {
        const QJsonObject root{
            {QStringLiteral("version"), 1},
            {QStringLiteral("projects"), QJsonArray{QJsonObject{{QStringLiteral("id"), project}, {QStringLiteral("name"), QStringLiteral("Harbour notes")}}}},
            {QStringLiteral("drafts"), QJsonArray()},
            {QStringLiteral("sources"), sources},
            {QStringLiteral("ideas"), QJsonArray{QJsonObject{{QStringLiteral("id"), idea},
                                                             {QStringLiteral("projectId"), project},
                                                             {QStringLiteral("topic"), QStringLiteral("Why ferries run late")}}}}};
        const QString path = backups.file(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(root).toJson());
        return path;
    };
    backup::RestoreCommands& commands = window->restoreCommands();

    // The idea alone restores, its topic standing as the idea.
    const QString accepted = olderBackup(QStringLiteral("Accepted.json"), QJsonArray());
    commands.chooseBackupFile = [accepted](QWidget*) { return std::optional<QString>(accepted); };
    whenReviewOpens(QStringLiteral("restore-review-older-idea.png"), [](QMessageBox* box) {
        EXPECT_TRUE(test::chooseWithKeys(box, QStringLiteral("Restore backup")));
    });
    chooseRestoreFromMenu();
    ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty() && !commands.restoringBackup(); }, 20000));
    EXPECT_FALSE(ws->error().has_value()) << ws->error().value_or(QString()).toStdString();
    EXPECT_EQ(ws->notice(), QStringLiteral("Workspace restored"));
    bool found = false;
    for (const WorkspaceRecord& record : ws->database()->records()) {
        if (record.id() != idea)
            continue;
        found = true;
        EXPECT_EQ(record[QStringLiteral("topic")], QStringLiteral("Why ferries run late"));
        EXPECT_EQ(record[QStringLiteral("text")], QStringLiteral("Why ferries run late"));
    }
    EXPECT_TRUE(found);

    // A source whose link this app would refuse on save: the review names it, never opens, and
    // nothing changes. (Should it open, Escape closes it and the test fails below.)
    const QList<WorkspaceRecord> before = ws->database()->records();
    const QString refused = olderBackup(QStringLiteral("Refused.json"),
                                        QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("7d2e4c1a-0b93-4f6e-8a15-2c9e7b3d5f40")},
                                                               {QStringLiteral("projectId"), project},
                                                               {QStringLiteral("title"), QStringLiteral("Pier timetable")},
                                                               {QStringLiteral("url"), QStringLiteral("http://example.com/pier")}}});
    commands.chooseBackupFile = [refused](QWidget*) { return std::optional<QString>(refused); };
    asked.clear();
    ws->setNotice(std::nullopt);
    whenReviewOpens(QStringLiteral("restore-review-refused.png"), dismissWithEscape());
    chooseRestoreFromMenu();
    ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty() && !commands.restoringBackup(); }, 20000));
    EXPECT_EQ(alerted, QStringLiteral("The backup\u2019s record \u201cPier timetable\u201d can\u2019t be restored: "
                                      "enter an HTTPS source link."))
        << "the review offered a restore it cannot apply: " << asked.toStdString();
    EXPECT_EQ(ws->database()->records(), before);
}

TEST_F(RestoreReviewTest, AWorkspaceFolderIsImportedFromTheMenuAndTheWindowShowsItsProject)
{
    // Another workspace with its own project, a draft and the image that draft shows.
    const QString source = backups.file(QStringLiteral("Harbour workspace"));
    QImage picture(320, 180, QImage::Format_RGB32);
    picture.fill(QColor(QStringLiteral("#2f5d7c")));
    QByteArray image;
    QBuffer buffer(&image);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QString importedProject;
    QString draftID;
    qsizetype sourceRecords = 0;
    {
        Workspace other(source);
        importedProject = other.projectID();
        for (WorkspaceRecord record : other.database()->records()) {
            if (record.id() == importedProject) {
                record.setText(QStringLiteral("name"), QStringLiteral("Harbour Letters"));
                other.save(record);
            }
        }
        const QString imageName = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
        QDir().mkpath(QDir(source).filePath(QStringLiteral("images")));
        QFile file(QDir(source).filePath(QStringLiteral("images/") + imageName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(image) == image.size());
        file.close();
        WorkspaceRecord draft = WorkspaceRecord::newRecord(QString(RecordKind::draft), importedProject, other.now());
        draft.setText(QStringLiteral("title"), QStringLiteral("Boats leaving at dusk"));
        draft.setText(QStringLiteral("content"), QStringLiteral("The last ferry leaves at six."));
        draft.fields.insert(QStringLiteral("image"), QJsonObject{{QStringLiteral("file"), imageName}});
        other.save(draft);
        draftID = draft.id();
        sourceRecords = other.database()->records().size();
    }
    ASSERT_NE(ws->settings().value(QLatin1String("selectedProjectID")).toString(), importedProject);
    const qsizetype before = ws->database()->records().size();
    backup::RestoreCommands& commands = window->restoreCommands();

    answerFolderPanel(source);
    whenReviewOpens(QStringLiteral("import-review.png"), [](QMessageBox* box) {
        EXPECT_TRUE(test::chooseWithKeys(box, QStringLiteral("Import workspace")));
    });
    chooseFromFileMenu(QStringLiteral("Import Workspace Folder\u2026"));
    ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty() && !commands.importingWorkspaceFolder(); }, 30000));
    EXPECT_TRUE(folderPanelSeen);
    EXPECT_EQ(asked, QStringLiteral("Import this workspace?\nAdd %1 records and restore 1 media files. Replace 0 matching "
                                    "records. Restored posts will need a new schedule.\n\nThe source workspace stays "
                                    "unchanged. Reconnect social accounts in this app after importing.")
                         .arg(sourceRecords));
    EXPECT_FALSE(ws->error().has_value()) << ws->error().value_or(QString()).toStdString();
    EXPECT_EQ(ws->notice(), QStringLiteral("Workspace imported"));

    // The window now shows the imported project, and its draft's picture sits in this workspace.
    EXPECT_EQ(ws->settings().value(QLatin1String("selectedProjectID")).toString(), importedProject);
    EXPECT_EQ(ws->database()->records().size(), before + sourceRecords);
    QString placedImage;
    for (const WorkspaceRecord& record : ws->database()->records()) {
        if (record.id() == draftID)
            placedImage = record.fields.value(QLatin1String("image")).toObject().value(QLatin1String("file")).toString();
    }
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(placedImage, Workspace::uuidText(sha) + QStringLiteral(".png"));
    QFile placed(QDir(*ws->directory()).filePath(QStringLiteral("images/") + placedImage));
    ASSERT_TRUE(placed.open(QIODevice::ReadOnly));
    EXPECT_EQ(placed.readAll(), image);
    EXPECT_TRUE(QDir(*ws->directory())
                    .entryList({QStringLiteral(".transfer-*"), QStringLiteral(".workspace-import-*")}, QDir::AllEntries | QDir::Hidden)
                    .isEmpty());
    test::settleEvents();
    window->grab().save(QDir(test::outputFolder(QStringLiteral("backup"))).filePath(QStringLiteral("imported-window.png")));
}

TEST_F(RestoreReviewTest, ReadingALargeBackupShowsItsProgressAndEscapeStopsItQuietly)
{
    // A backup of another workspace holding a large picture, so that reading it takes a while.
    const QString source = backups.file(QStringLiteral("large"));
    const QString path = backups.file(QStringLiteral("Large-backup.zip"));
    {
        Workspace other(source);
        ASSERT_FALSE(other.startupError());
        QDir().mkpath(QDir(source).filePath(QStringLiteral("images")));
        QFile image(QDir(source).filePath(QStringLiteral("images/") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                          + QStringLiteral(".png")));
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        const QByteArray piece(1024 * 1024, 'r');
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(image.write(piece), piece.size());
        image.close();
        test::await(WorkspaceArchive::exportWorkspace(other, path));
    }
    backup::RestoreCommands& commands = window->restoreCommands();
    commands.chooseBackupFile = [path](QWidget*) { return std::optional<QString>(path); };
    // The reading holds once it shows some progress until Escape has been pressed, so that a fast
    // disk cannot finish it first; it is let go however the test ends.
    auto letGo = std::make_shared<std::atomic<bool>>(false);
    commands.afterEachPieceRead = [letGo](double share) {
        while (share >= 0.01 && !letGo->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    const auto release = qScopeGuard([letGo] { letGo->store(true); });
    const QList<WorkspaceRecord> before = ws->database()->records();
    // Should the reading end before Escape reaches it, the review is cancelled too, and the test fails below.
    whenReviewOpens(QStringLiteral("restore-review-large.png"), [](QMessageBox* box) {
        EXPECT_TRUE(test::pressKey(box, Qt::Key_Escape));
    });

    chooseRestoreFromMenu();
    QProgressDialog* progress = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        return progress && progress->isVisible() && progress->objectName() == QLatin1String("restore.progress")
            && progress->value() > 0;
    }, 30000));
    EXPECT_EQ(progress->labelText(), QStringLiteral("Reading the backup\u2026"));
    EXPECT_LT(progress->value(), progress->maximum());
    progress->grab().save(QDir(test::outputFolder(QStringLiteral("backup"))).filePath(QStringLiteral("restore-reading.png")));
    ASSERT_TRUE(test::pressKey(progress, Qt::Key_Escape));
    letGo->store(true);

    ASSERT_TRUE(test::waitUntil([&] { return !commands.restoringBackup(); }, 30000));
    test::settleEvents();
    EXPECT_TRUE(asked.isEmpty()) << "the reading ended before Escape stopped it";
    EXPECT_FALSE(ws->error().has_value()) << ws->error().value_or(QString()).toStdString();
    EXPECT_EQ(ws->notice(), QStringLiteral("Restore stopped. The workspace is unchanged."));
    EXPECT_EQ(ws->database()->records(), before);
    EXPECT_TRUE(stagingFolders().isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A backup whose first entry is a large file its manifest does not name, data.json after it: the
// restore from the menu refuses it with its sentence before a byte of that file reaches the
// workspace folder, opens no review and changes nothing.
TEST_F(RestoreReviewTest, AnEntryTheManifestDoesNotNameIsRefusedBeforeItIsUnpacked)
{
    const QString parts = backups.file(QStringLiteral("parts"));
    ASSERT_TRUE(QDir().mkpath(parts));
    const auto part = [&](const QString& name, const QByteArray& bytes) {
        QFile file(QDir(parts).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return zip_archive::FileEntry{QString(), file.fileName(), bytes.size()};
    };
    zip_archive::FileEntry large = part(QStringLiteral("large"), QByteArray(24 << 20, '\0'));
    large.path = QStringLiteral("media/images/") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
    zip_archive::FileEntry data = part(
        QStringLiteral("data"),
        QJsonDocument(QJsonObject{{QStringLiteral("app"), QStringLiteral("quillmere-desktop")}, {QStringLiteral("version"), 2},
                                  {QStringLiteral("records"), QJsonArray()}, {QStringLiteral("preferences"), QJsonObject()},
                                  {QStringLiteral("media"), QJsonArray()}})
            .toJson(QJsonDocument::Compact));
    data.path = QStringLiteral("data.json");
    const QString path = backups.file(QStringLiteral("Unnamed-entry.zip"));
    zip_archive::write(path, {large, data});

    backup::RestoreCommands& commands = window->restoreCommands();
    commands.chooseBackupFile = [path](QWidget*) { return std::optional<QString>(path); };
    // The bytes in the workspace's working folders, looked at after each piece the reading writes.
    auto peak = std::make_shared<std::atomic<qint64>>(0);
    commands.afterEachPieceRead = [peak, folder = *ws->directory()](double) {
        qint64 bytes = 0;
        for (const QFileInfo& working : QDir(folder).entryInfoList({QStringLiteral(".transfer-*")}, QDir::Dirs | QDir::Hidden))
            for (const QFileInfo& file : QDir(working.filePath()).entryInfoList(QDir::Files | QDir::Hidden))
                bytes += file.size();
        peak->store(std::max(peak->load(), bytes));
    };
    const QList<WorkspaceRecord> before = ws->database()->records();
    whenReviewOpens(QStringLiteral("restore-unnamed-entry-alert.png"), dismissWithEscape());
    chooseRestoreFromMenu();
    ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty() && !commands.restoringBackup(); }, 30000));
    EXPECT_EQ(alerted, QStringLiteral("The ZIP does not match its media manifest."))
        << "the review opened over an archive it should refuse: " << asked.toStdString();
    EXPECT_LT(peak->load(), qint64(1 << 20)) << "the unnamed entry was unpacked into the workspace folder";
    EXPECT_EQ(ws->database()->records(), before);
    EXPECT_TRUE(stagingFolders().isEmpty());
}

using Call = std::pair<QString, QJsonObject>;

QByteArray sha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

// Runs the built program as an agent server over the workspace in `folder`, one tool call a line
// read from a file in `scratch`, and returns each call's structured answer; a call that fails
// fails the test.
QList<QJsonObject> agentAnswers(const QString& folder, const test::TempFolder& scratch, const std::vector<Call>& calls)
{
    QByteArray input;
    int id = 0;
    for (const auto& [name, arguments] : calls) {
        input += json::write(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                         {QStringLiteral("id"), ++id},
                                         {QStringLiteral("method"), QStringLiteral("tools/call")},
                                         {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), name},
                                                                                {QStringLiteral("arguments"), arguments}}}})
            + '\n';
    }
    const QString requests = scratch.file(QStringLiteral("requests.jsonl"));
    QFile file(requests);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(input) == input.size());
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), folder);
    QProcess server;
    server.setProcessEnvironment(env);
    server.setStandardInputFile(requests);
    server.start(test::programPath(), {QStringLiteral("--mcp")});
    EXPECT_TRUE(server.waitForStarted(10000));
    if (!server.waitForFinished(60000)) {
        server.kill();
        server.waitForFinished();
        ADD_FAILURE() << "the agent server did not finish";
        return {};
    }
    EXPECT_EQ(server.exitCode(), 0) << server.readAllStandardError().constData();
    QList<QJsonObject> answers;
    for (const QByteArray& line : server.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject result = json::parseObject(line).value_or(QJsonObject()).value(QStringLiteral("result")).toObject();
        const QString text = result.value(QStringLiteral("content")).toArray().first().toObject().value(QStringLiteral("text")).toString();
        EXPECT_FALSE(result.value(QStringLiteral("isError")).toBool())
            << calls[size_t(answers.size())].first.toStdString() << ": " << text.toStdString();
        answers << result.value(QStringLiteral("structuredContent")).toObject();
    }
    EXPECT_EQ(answers.size(), qsizetype(calls.size()));
    return answers;
}

// Drops "updatedAt" from a record's view and from the views it lists: a restored record that
// replaces a newer local one is written anew, so it carries a time after the local one's.
QJsonValue withoutUpdateTime(QJsonValue value)
{
    if (value.isArray()) {
        QJsonArray items;
        for (const QJsonValue& item : value.toArray())
            items.append(withoutUpdateTime(item));
        return items;
    }
    if (!value.isObject())
        return value;
    QJsonObject object = value.toObject();
    object.remove(QStringLiteral("updatedAt"));
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it->isArray() || it->isObject())
            *it = withoutUpdateTime(*it);
    }
    return object;
}

// A writer's work goes out and comes back through the window: Export Backup… from the File menu
// with the save panel answered, then a draft edited, an idea deleted, a source put in Trash and a
// video and a picture lost, then Import / Restore… with that backup, confirmed in the review. The
// restored records are read through the built program's agent tools and compared with what those
// tools read at export time; the picture and the video are compared by their SHA-256.
TEST_F(RestoreReviewTest, AnExportedBackupBringsBackEditedAndDeletedWorkFromTheMenu)
{
    ws->set(QStringLiteral("mcpEnabled"), true);
    const QString folderPath = *ws->directory();

    // A picture, stored as the studio stores an attached one: named by its digest.
    const QByteArray pictureBytes = test::pictureBytes("PNG", {240, 135}, QColor(QStringLiteral("#3b6e8f")));
    const QString pictureHash = QString::fromLatin1(QCryptographicHash::hash(pictureBytes, QCryptographicHash::Sha256).toHex());
    const QString pictureName = Workspace::uuidText(pictureHash) + QStringLiteral(".png");
    const QString picturePath = QDir(folderPath).filePath(QStringLiteral("images/") + pictureName);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(picturePath).absolutePath()));
    {
        QFile file(picturePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(pictureBytes) == pictureBytes.size());
    }

    // A draft with two saved versions and the picture, an idea, a source and a video.
    WorkspaceRecord draft = WorkspaceRecord::newRecord(QString(RecordKind::draft), ws->projectID(), ws->now());
    draft.setText(QStringLiteral("title"), QStringLiteral("Harbour lights"));
    draft.setText(QStringLiteral("content"), QStringLiteral("The lamps come on at dusk."));
    draft.fields.insert(QStringLiteral("image"), QJsonObject{{QStringLiteral("file"), pictureName}});
    draft = ws->save(draft);
    draft.setText(QStringLiteral("content"), QStringLiteral("The lamps come on at dusk, one pier at a time."));
    draft = ws->save(draft);
    draft.setText(QStringLiteral("content"), QStringLiteral("The lamps come on at dusk, one pier at a time, west to east."));
    draft = ws->save(draft);
    WorkspaceRecord idea = WorkspaceRecord::newRecord(QString(RecordKind::idea), ws->projectID(), ws->now());
    idea.setText(QStringLiteral("topic"), QStringLiteral("Why the last ferry waits"));
    idea.setText(QStringLiteral("text"), QStringLiteral("The crossing is timed to the late train from the city."));
    idea = ws->save(idea);
    WorkspaceRecord source = WorkspaceRecord::newRecord(QString(RecordKind::source), ws->projectID(), ws->now());
    source.setText(QStringLiteral("title"), QStringLiteral("Pier timetable"));
    source.setText(QStringLiteral("url"), QStringLiteral("https://example.com/pier"));
    source = ws->save(source);
    const test::StoredVideo video = test::storeVideo(folderPath, 300 * 1024);
    WorkspaceRecord clip = WorkspaceRecord::newRecord(QString(RecordKind::localVideo), ws->projectID(), ws->now());
    for (auto it = video.fields.begin(); it != video.fields.end(); ++it)
        clip.fields.insert(it.key(), it.value());
    clip = ws->put(clip);

    const std::vector<Call> reads = {
        {QStringLiteral("get_draft"), {{QStringLiteral("draft_id"), draft.id()}}},
        {QStringLiteral("list_revisions"), {{QStringLiteral("content_id"), draft.id()}}},
        {QStringLiteral("get_idea"), {{QStringLiteral("idea_id"), idea.id()}}},
        {QStringLiteral("list_ideas"), {{QStringLiteral("status"), QStringLiteral("all")}}},
        {QStringLiteral("list_research"), {}},
        {QStringLiteral("list_drafts"), {}},
    };
    const QList<QJsonObject> exported = agentAnswers(folderPath, backups, reads);
    ASSERT_EQ(exported.size(), qsizetype(reads.size()));
    const QJsonArray revisions = exported[1].value(QStringLiteral("revisions")).toArray();
    ASSERT_GE(revisions.size(), 2) << "the draft's saved versions";
    std::vector<Call> revisionReads;
    for (const QJsonValue& revision : revisions)
        revisionReads.push_back({QStringLiteral("get_revision"), {{QStringLiteral("content_id"), draft.id()},
                                                                  {QStringLiteral("revision_id"), revision[QStringLiteral("id")]}}});
    const QList<QJsonObject> exportedRevisions = agentAnswers(folderPath, backups, revisionReads);
    ASSERT_TRUE(json::write(exported[4]).contains(source.id().toUtf8())) << "the source is among the references";

    // Export Backup… from the File menu, the save panel answered with the keys.
    const QString backup = backups.file(QStringLiteral("Harbour backup.zip"));
    test::answerFilePanel(
        window.get(), [](QFileDialog* panel) { return panel->objectName() == backup::ExportBackupCommand::savePanelName; }, backup);
    chooseFromFileMenu(QStringLiteral("Export Backup\u2026"));
    ASSERT_TRUE(test::waitUntil([&] { return ws->notice() == std::optional<QString>(QStringLiteral("Backup ZIP saved")); }, 60000))
        << ws->error().value_or(QString()).toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return window->findChild<backup::ExportBackupCommand*>() == nullptr; }, 30000));
    ASSERT_TRUE(QFileInfo(backup).isFile());

    // After it: the draft rewritten, the idea deleted for good, the source in Trash, the video
    // and the picture gone from the workspace folder.
    draft.setText(QStringLiteral("content"), QStringLiteral("Rewritten after the backup."));
    draft = ws->save(draft);
    ws->trashLibraryItem(idea);
    for (const WorkspaceRecord& trashed : ws->trashedRecords()) {
        if (trashed.id() == idea.id())
            ws->deleteLibraryItem(trashed);
    }
    ws->trashLibraryItem(source);
    ws->database()->remove(clip.id(), clip.kind);
    ws->reload();
    ASSERT_TRUE(QFile::remove(video.path));
    ASSERT_TRUE(QFile::remove(picturePath));
    ASSERT_FALSE(ws->error().has_value()) << ws->error()->toStdString();
    ws->setNotice(std::nullopt);

    // File → Import / Restore…, the backup chosen in the open panel, "Restore backup" with the keys.
    test::answerFilePanel(
        window.get(), [](QFileDialog* panel) { return panel->fileMode() == QFileDialog::ExistingFile; }, backup);
    whenReviewOpens(QStringLiteral("round-trip-review.png"), [](QMessageBox* box) {
        EXPECT_TRUE(test::chooseWithKeys(box, QStringLiteral("Restore backup")));
    });
    backup::RestoreCommands& commands = window->restoreCommands();
    chooseRestoreFromMenu();
    ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty() && !commands.restoringBackup(); }, 60000));
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Restore this backup?\nAdd 2 records and restore 2 media files. Replace ")))
        << asked.toStdString();
    EXPECT_FALSE(ws->error().has_value()) << ws->error().value_or(QString()).toStdString();
    EXPECT_EQ(ws->notice(), QStringLiteral("Workspace restored"));
    test::settleEvents();
    window->grab().save(QDir(test::outputFolder(QStringLiteral("backup"))).filePath(QStringLiteral("round-trip-restored.png")));
    // A restore switches agent access off; the writer turns it on again to let an agent read.
    EXPECT_FALSE(ws->agentAccessEnabled());
    ws->set(QStringLiteral("mcpEnabled"), true);

    // The records read as they did at export time; the replaced ones carry a new update time.
    const QList<QJsonObject> restored = agentAnswers(folderPath, backups, reads);
    ASSERT_EQ(restored.size(), exported.size());
    for (qsizetype i = 0; i < restored.size(); ++i) {
        if (reads[size_t(i)].first == QLatin1String("list_revisions"))
            continue;
        const bool replaced = reads[size_t(i)].first == QLatin1String("get_draft") || reads[size_t(i)].first == QLatin1String("list_drafts")
            || reads[size_t(i)].first == QLatin1String("list_research");
        const QJsonValue now = replaced ? withoutUpdateTime(restored[i]) : QJsonValue(restored[i]);
        const QJsonValue then = replaced ? withoutUpdateTime(exported[i]) : QJsonValue(exported[i]);
        EXPECT_EQ(now, then) << reads[size_t(i)].first.toStdString() << "\nrestored: " << json::write(restored[i]).constData()
                             << "\nexported: " << json::write(exported[i]).constData();
    }
    // Every version saved before the backup is there as it was, the oldest ones of the history;
    // the newer ones keep what was written after the backup.
    const QJsonArray history = restored[1].value(QStringLiteral("revisions")).toArray();
    ASSERT_GT(history.size(), revisions.size());
    EXPECT_EQ(history.toVariantList().mid(history.size() - revisions.size()), revisions.toVariantList());
    EXPECT_EQ(agentAnswers(folderPath, backups, revisionReads), exportedRevisions);
    std::vector<Call> newerReads;
    for (qsizetype i = 0; i < history.size() - revisions.size(); ++i)
        newerReads.push_back({QStringLiteral("get_revision"), {{QStringLiteral("content_id"), draft.id()},
                                                               {QStringLiteral("revision_id"), history[i][QStringLiteral("id")]}}});
    bool rewriteKept = false;
    for (const QJsonObject& newer : agentAnswers(folderPath, backups, newerReads))
        rewriteKept = rewriteKept || json::write(newer).contains("Rewritten after the backup.");
    EXPECT_TRUE(rewriteKept) << "the text replaced by the restore is kept as a saved version";

    // The picture and the video are back, byte for byte.
    EXPECT_EQ(sha256(picturePath), pictureHash.toLatin1());
    QString videoPath;
    for (const WorkspaceRecord& record : ws->database()->records()) {
        if (record.id() == clip.id()) {
            videoPath = record[QStringLiteral("path")];
            EXPECT_EQ(record[QStringLiteral("hash")], video.hash);
        }
    }
    ASSERT_FALSE(videoPath.isEmpty()) << "the video's record is back";
    EXPECT_EQ(sha256(videoPath), video.hash.toLatin1());
    EXPECT_TRUE(QDir(folderPath).entryList({QStringLiteral(".transfer-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

} // namespace
} // namespace quillmere::restorereview
