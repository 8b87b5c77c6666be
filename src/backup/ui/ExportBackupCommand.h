#pragma once
// The "Export Backup…" command of the window's File menu and of the Storage & backups section: a
// save panel limited to ZIP files that proposes "Quillmere-backup-" and the UTC date, then the
// archive written in the background under a progress window whose Cancel (or Escape) stops it. A
// cancelled or failed export leaves the destination as it was and no working file behind; success
// is the notice "Backup ZIP saved", a failure the workspace's error.

#include "base/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QProgressDialog;
class QWidget;

namespace quillmere {
class Workspace;
}

namespace quillmere::backup {

class ExportBackupCommand final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExportBackupCommand)
public:
    // Asks for a destination over `window` and exports there; the command removes itself when done.
    static void start(Workspace& workspace, QWidget* window);

    // The save panel's object name, and the progress window's.
    static inline const QString savePanelName = QStringLiteral("backup.exportSavePanel");
    static inline const QString progressName = QStringLiteral("backup.exportProgress");

private:
    ExportBackupCommand(Workspace& workspace, QWidget* window);
    std::optional<QString> askForDestination();
    QCoro::Task<void> run();

    Workspace& m_workspace;
    QPointer<QWidget> m_window;
    CancellationToken m_cancel;
};

} // namespace quillmere::backup
