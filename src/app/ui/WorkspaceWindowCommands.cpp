// The window's commands: the File menu (the New items, exporting a backup, restoring one and
// importing a workspace folder), the toolbar, and the creation actions they share.
#include "app/ui/WorkspaceWindow.h"

#include "backup/ui/ExportBackupCommand.h"
#include "backup/ui/RestoreCommands.h"
#include "library/LibraryRoutes.h"
#include "app/ui/CreationActions.h"
#include "app/ui/WindowToolBar.h"
#include "workspace/Workspace.h"
#include "workspace/RecordKinds.h"

#include <QAction>
#include <QCoro/QCoroTask>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace quillmere {

void WorkspaceWindow::connectCreation(QObject* actions)
{
    auto* creation = static_cast<CreationActions*>(actions);
    connect(creation, &CreationActions::newIdea, this, [this] { navigate([this] { openNewRecord(*this, RecordKind::idea); }); });
    connect(creation, &CreationActions::quickX, this, [this] { navigate([this] { openQuickX(); }); });
    connect(creation, &CreationActions::reply, this, [this] { navigate([this] { newDraft(true); }); });
}

void WorkspaceWindow::startNew(const QString& kind)
{
    if (!m_route && !m_workspace.startupError())
        navigate([this, kind] { openNewRecord(*this, kind); });
}

void WorkspaceWindow::buildFileMenu()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("menu.file"));
    const std::pair<QString, QString> items[] = {
        {QStringLiteral("New &idea"), QString(RecordKind::idea)},
        {QStringLiteral("New &newsletter"), QString(RecordKind::newsletter)},
        {QStringLiteral("New X &article"), QString(RecordKind::article)},
        {QStringLiteral("New YouTube &script"), QString(RecordKind::script)},
    };
    QList<QAction*> actions;
    for (const auto& [title, kind] : items) {
        QAction* action = file->addAction(title);
        action->setObjectName(QStringLiteral("file.new.") + kind);
        connect(action, &QAction::triggered, this, [this, kind = kind] { startNew(kind); });
        actions << action;
    }
    // The window's own Ctrl+N shortcut starts an idea wherever the focus is; the menu names it, and
    // takes the key itself only while it is open.
    actions.first()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    actions.first()->setShortcutContext(Qt::WidgetShortcut);
    // Greyed while nothing new can open: under an editor route, or without a workspace.
    connect(file, &QMenu::aboutToShow, this, [this, actions] {
        for (QAction* action : actions)
            action->setEnabled(!m_route && !m_workspace.startupError());
    });
    file->addSeparator();
    QAction* exportBackup = file->addAction(QStringLiteral("Export Backup…"));
    exportBackup->setObjectName(QStringLiteral("file.exportBackup"));
    // Queued: the save panel opens after the menu has closed, not inside the item's own signal.
    connect(exportBackup, &QAction::triggered, this,
            [this] { backup::ExportBackupCommand::start(m_workspace, this); }, Qt::QueuedConnection);

    // Restoring: greyed while either command runs or the workspace did not open.
    m_restoreCommands = new backup::RestoreCommands(m_workspace, this);
    QAction* restore = file->addAction(QStringLiteral("Import / Restore\u2026"));
    restore->setObjectName(QStringLiteral("file.restoreBackup"));
    QAction* importFolder = file->addAction(QStringLiteral("Import Workspace Folder\u2026"));
    importFolder->setObjectName(QStringLiteral("file.importWorkspaceFolder"));
    const auto updateRestore = [this, restore, importFolder] {
        const bool idle = !m_restoreCommands->restoringBackup() && !m_restoreCommands->importingWorkspaceFolder()
            && !m_workspace.startupError();
        restore->setEnabled(idle);
        importFolder->setEnabled(idle);
    };
    connect(m_restoreCommands, &backup::RestoreCommands::busyChanged, this, updateRestore);
    connect(file, &QMenu::aboutToShow, this, updateRestore);
    // Started from the event loop, never from inside the menu's own signal.
    connect(restore, &QAction::triggered, this, [this] {
        QTimer::singleShot(0, this, [this] { QCoro::connect(m_restoreCommands->restoreBackup(this), this, [] {}); });
    });
    connect(importFolder, &QAction::triggered, this, [this] {
        QTimer::singleShot(0, this, [this] { QCoro::connect(m_restoreCommands->importWorkspaceFolder(this), this, [] {}); });
    });
}

void WorkspaceWindow::buildToolbar()
{
    m_toolbar = new WindowToolBar;
    addToolBar(m_toolbar);
    connectCreation(m_toolbar->creation());
    connect(m_toolbar, &WindowToolBar::sidebarToggled, this, [this] {
        if (fillsWindow())
            restoreWindow();
        else
            m_showsSidebar = !m_showsSidebar;
        refresh();
    });
    connect(m_toolbar, &WindowToolBar::workspacePressed, this, [this] {
        navigate([this] {
            setPage(WorkspacePage::workspace);
            restoreWindow();
        });
    });
    connect(m_toolbar, &WindowToolBar::searchPressed, this, [this] { navigate([this] { showRoute(library::SearchDraftsRoute{}); }); });
    connect(m_toolbar, &WindowToolBar::settingsPressed, this, [this] { navigate([this] { setPage(WorkspacePage::settings); }); });
}

} // namespace quillmere
