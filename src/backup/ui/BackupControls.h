#pragma once
// The backup groups of the settings section "Storage & backups": "Workspace backup" (export,
// restore, import of another workspace folder) and "Daily backups" (the switch, the folder, the
// timer's state, "Back Up Now" with its progress and its Cancel, the last backup and the last
// failures). Cancel, or Escape within the section, stops a running "Back Up Now" as the export
// command's Cancel stops an export: no working file stays and the backup folder is as it was, and
// the section says that nothing was saved. Everything shown is read
// from the workspace's settings and the backup status; every action calls a command of the backup
// feature. Restore and folder import belong to their own commands, which the program hands in
// through `RestoreActions`; without them their buttons are shown, disabled.

#include "backup/DailyBackup.h"
#include "base/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QTimer;

namespace quillmere {
class Navigator;
class PageRegistry;
class StudioButton;
class StudioToggle;
class Workspace;
class PlatformServices;
} // namespace quillmere

namespace quillmere::backup {

class BackupStatus;

// What the section needs of the restore and folder-import commands.
struct RestoreActions {
    // Start each command over the window; empty where the section has no window of its own to
    // run them (their buttons stay disabled).
    std::function<void(QWidget* window)> restoreBackup;
    std::function<void(QWidget* window)> importWorkspaceFolder;
    // Whether each is being prepared now.
    std::function<bool()> restoringBackup;
    std::function<bool()> importingWorkspaceFolder;
    // Calls `changed` in `receiver`'s thread whenever either flag changes, while `receiver` lives.
    std::function<void(QObject* receiver, std::function<void()> changed)> watchBusy;
};

class BackupControls final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackupControls)
public:
    BackupControls(Workspace& workspace, BackupStatus& status, PlatformServices& services, RestoreActions restore,
                   QWidget* parent = nullptr);

    // Adds the section's backup group; `restore` makes the actions for each new section.
    static void registerIn(PageRegistry& registry, std::function<RestoreActions(Navigator&)> restore);

    LaunchAgentStatus backgroundStatus() const { return m_backgroundStatus; }
    bool backingUp() const { return m_backingUp; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildManual();
    QWidget* buildDaily();
    void refresh();
    void refreshBackgroundStatus();
    QCoro::Task<void> readBackgroundStatus();
    QCoro::Task<void> backUpNow();
    void cancelBackUp();
    QCoro::Task<void> switchDaily(bool on);
    void chooseFolder();

    Workspace& m_workspace;
    BackupStatus& m_status;
    PlatformServices& m_services;
    RestoreActions m_restore;
    LaunchAgentStatus m_backgroundStatus = LaunchAgentStatus::notRegistered;
    bool m_backingUp = false;
    // The running "Back Up Now": its Cancel, and the share of the archive written (0 to 1000).
    CancellationToken m_backUpCancel;
    std::shared_ptr<std::atomic<int>> m_backUpDone = std::make_shared<std::atomic<int>>(0);
    // The last "Back Up Now" was stopped; said until the next run or the next backup.
    bool m_backUpCancelled = false;
    QJsonValue m_seenRegistration;
    QJsonValue m_seenSuccess;

    StudioButton* m_export = nullptr;
    StudioButton* m_restoreButton = nullptr;
    StudioButton* m_importFolder = nullptr;
    QProgressBar* m_restoring = nullptr;
    QProgressBar* m_importing = nullptr;
    StudioToggle* m_daily = nullptr;
    QLabel* m_folder = nullptr;
    StudioButton* m_chooseFolder = nullptr;
    QLabel* m_timerRuns = nullptr;
    QLabel* m_timerWaits = nullptr;
    StudioButton* m_backUpNow = nullptr;
    QProgressBar* m_backUpProgress = nullptr;
    QTimer* m_backUpTicks = nullptr;
    StudioButton* m_cancelBackUp = nullptr;
    QLabel* m_backUpStopped = nullptr;
    QWidget* m_lastRow = nullptr;
    QLabel* m_lastBackup = nullptr;
    StudioButton* m_showFile = nullptr;
    QWidget* m_lastErrorRow = nullptr;
    QLabel* m_lastError = nullptr;
    QWidget* m_registrationErrorRow = nullptr;
    QLabel* m_registrationError = nullptr;
};

} // namespace quillmere::backup
