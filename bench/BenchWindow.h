#pragma once
// A generated workspace opened in the workspace window with the program's services, shown
// offscreen at 1280x720, for the benches that time a page as a writer meets it.

#include "BenchWorkspaces.h"

#include "app/AppServices.h"
#include "app/ui/WorkspaceWindow.h"

#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace quillmere::bench {

struct ShownWorkspaceWindow {
    QTemporaryDir scratch;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<WorkspaceWindow> window;

    // `fill` writes the generated records into a fresh workspace, which the window then opens.
    explicit ShownWorkspaceWindow(const std::function<void(Workspace&)>& fill)
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.filePath(QStringLiteral("preferences")));
        {
            Workspace generated(scratch.filePath(QStringLiteral("ws")));
            if (generated.startupError())
                qFatal("%s", qPrintable(*generated.startupError()));
            fill(generated);
        }
        workspace = std::make_unique<Workspace>(scratch.filePath(QStringLiteral("ws")));
        if (workspace->startupError())
            qFatal("%s", qPrintable(*workspace->startupError()));
        services = std::make_unique<AppServices>();
        window = std::make_unique<WorkspaceWindow>(*workspace, *services);
        window->resize(1280, 720);
        window->show();
        processUntilIdle();
    }
    ~ShownWorkspaceWindow()
    {
        window.reset();
        workspace.reset();
    }
};

} // namespace quillmere::bench
