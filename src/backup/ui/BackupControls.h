#pragma once
// The backup groups of the settings section "Storage & backups": "Workspace backup" (export,
// restore, import of another workspace folder) and "Daily backups" (the switch, the folder, the
// timer's state, "Back Up Now", the last backup and the last failures). Everything shown is read
// from the workspace's settings and the backup status; every action calls a command of the backup
// feature. Restore and folder import belong to their own commands, which the program hands in
// through `RestoreActions`; until it does, their buttons are shown, disabled, with a sentence
// saying so.

#include "backup/DailyBackup.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;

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
    // Start each command over the window; empty: not in this program yet.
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
    static void registerIn(PageRegistry& registry, std::function<RestoreActions(Navigator&)> restore = {});

    LaunchAgentStatus backgroundStatus() const { return m_backgroundStatus; }
    bool backingUp() const { return m_backingUp; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildManual();
    QWidget* buildDaily();
    void refresh();
    void refreshBackgroundStatus();
    QCoro::Task<void> readBackgroundStatus();
    QCoro::Task<void> backUpNow();
    QCoro::Task<void> switchDaily(bool on);
    void chooseFolder();

    Workspace& m_workspace;
    BackupStatus& m_status;
    PlatformServices& m_services;
    RestoreActions m_restore;
    LaunchAgentStatus m_backgroundStatus = LaunchAgentStatus::notRegistered;
    bool m_backingUp = false;
    QJsonValue m_seenRegistration;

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
    QWidget* m_lastRow = nullptr;
    QLabel* m_lastBackup = nullptr;
    StudioButton* m_showFile = nullptr;
    QLabel* m_lastError = nullptr;
    QLabel* m_registrationError = nullptr;
};

} // namespace quillmere::backup
