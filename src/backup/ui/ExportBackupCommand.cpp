#include "backup/ui/ExportBackupCommand.h"

#include "backup/WorkspaceArchive.h"
#include "base/Error.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFileDialog>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <memory>

namespace quillmere::backup {

void ExportBackupCommand::start(Workspace& workspace, QWidget* window)
{
    auto* command = new ExportBackupCommand(workspace, window);
    QCoro::connect(command->run(), command, [command] { command->deleteLater(); });
}

ExportBackupCommand::ExportBackupCommand(Workspace& workspace, QWidget* window)
    : QObject(window)
    , m_workspace(workspace)
    , m_window(window)
{
}

std::optional<QString> ExportBackupCommand::askForDestination()
{
    QFileDialog panel(m_window, QStringLiteral("Export Backup"));
    panel.setObjectName(savePanelName);
    // The toolkit's own panel, so that the keyboard reaches every part of it on every desktop.
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setNameFilter(QStringLiteral("ZIP archives (*.zip)"));
    panel.setDefaultSuffix(QStringLiteral("zip"));
    panel.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    panel.selectFile(WorkspaceArchive::proposedFileName(m_workspace.now()));
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return panel.selectedFiles().constFirst();
}

QCoro::Task<void> ExportBackupCommand::run()
{
    const std::optional<QString> destination = askForDestination();
    if (!destination || destination->isEmpty())
        co_return;

    // The worker writes the share done; the window reads it on its own thread.
    auto done = std::make_shared<std::atomic<int>>(0);
    auto* progress = new QProgressDialog(QStringLiteral("Saving the backup…"), QStringLiteral("Cancel"), 0, 1000, m_window);
    progress->setObjectName(progressName);
    progress->setWindowTitle(QStringLiteral("Export Backup"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    progress->setValue(0);
    connect(progress, &QProgressDialog::canceled, this, [cancel = m_cancel] { cancel.cancel(); });
    auto* poll = new QTimer(progress);
    connect(poll, &QTimer::timeout, progress, [progress, done] {
        if (!progress->wasCanceled())
            progress->setValue(done->load());
    });
    poll->start(50);
    progress->show();

    QString failure;
    // Named before the co_await: GCC 12 destroys a capturing lambda temporary inside a co_await
    // expression twice, which would release the shared count once too often.
    const auto report = [done](double share) { done->store(int(share * 1000)); };
    try {
        co_await WorkspaceArchive::exportWorkspace(m_workspace, *destination, m_cancel, report);
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    progress->hide();
    progress->deleteLater();
    // Stopped by the writer: nothing was saved and nothing is wrong.
    if (!failure.isEmpty() && m_cancel.isCancelled())
        co_return;
    if (failure.isEmpty())
        m_workspace.setNotice(QStringLiteral("Backup ZIP saved"));
    else
        m_workspace.setError(failure);
}

} // namespace quillmere::backup
