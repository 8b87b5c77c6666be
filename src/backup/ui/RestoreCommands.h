#pragma once
// The window's two restore commands: "Import / Restore…" picks a backup file, stages it, shows the
// review with its counts and, when the writer confirms, applies it; "Import Workspace Folder…"
// turns another workspace folder into a backup archive first and then takes the same road. Each
// long step (preparing the import, reading the backup, applying it) shows its progress in a window
// whose Cancel stops it and leaves the workspace as it was, without an error. The two exclude each
// other, and each sets its busy flag for as long as it runs so that other views can show it.
// Failures become the workspace's error text; a confirmed restore ends with the notice "Workspace
// restored" or "Workspace imported".

#include "backup/WorkspaceBackup.h"
#include "base/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

namespace quillmere {
class Workspace;
}

namespace quillmere::backup {

// The review's texts for a staged backup and its plan.
struct ReviewTexts {
    QString message;
    QString informative;
    QString confirm;
};
ReviewTexts reviewTexts(const WorkspaceBackup& backup, const WorkspaceBackup::RestorePlan& plan, bool importingFolder);

// The review dialog: "Cancel" first and the default (Return and Escape press it), then the
// confirming button, named "restore.confirm".
QMessageBox* makeReviewDialog(const ReviewTexts& texts, QWidget* parent);

class RestoreCommands final : public QObject {
    Q_OBJECT
public:
    explicit RestoreCommands(Workspace& workspace, QObject* parent = nullptr);

    bool restoringBackup() const { return m_restoringBackup; }
    bool importingWorkspaceFolder() const { return m_importingWorkspaceFolder; }

    // The commands; each returns at once while either runs. Never throws.
    QCoro::Task<void> restoreBackup(QWidget* parent);
    QCoro::Task<void> importWorkspaceFolder(QWidget* parent);

    // How the file and the folder are chosen (the system's dialogs unless replaced); none when the
    // writer cancels.
    std::function<std::optional<QString>(QWidget* parent)> chooseBackupFile;
    std::function<std::optional<QString>(QWidget* parent)> chooseWorkspaceFolder;
    // Called on the reading thread after each piece of a backup is read, with the share read so far
    // (none unless set); a test holds the reading here to act while the reading window is up,
    // however fast the disk.
    std::function<void(double share)> afterEachPieceRead;

Q_SIGNALS:
    void busyChanged();

private:
    // Stages, reviews and (when confirmed) applies, each long step under a progress window whose
    // Cancel cancels `cancel`; throws what fails. Removes the staging folder however it ends.
    QCoro::Task<void> reviewRestore(QWidget* parent, QString path, bool importingFolder, CancellationToken cancel);
    void setRestoring(bool value);
    void setImporting(bool value);

    Workspace& m_workspace;
    bool m_restoringBackup = false;
    bool m_importingWorkspaceFolder = false;
};

} // namespace quillmere::backup
