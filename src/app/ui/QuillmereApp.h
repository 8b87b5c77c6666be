#pragma once

#include "platform/http/ServiceEndpoints.h"

#include <functional>

class QMainWindow;
class QMenu;
class QWidget;

namespace quillmere {

class QuillmereUpdates;

// The application's menu commands: "Check for Updates…" only when a feed is configured, enabled
// while a check can start, "Quit Quillmere" (Ctrl+Q) running `quit` (none: the application quits
// at once), then the three help links.
void buildMenus(QMainWindow& window, QuillmereUpdates& updates, std::function<void()> quit = {});

// The tray icon's menu: "Show Quillmere" brings `window` forward, "Quit Quillmere" runs `quit`.
void fillTrayMenu(QMenu& menu, QWidget& window, std::function<void()> quit);

// The window application: one instance per workspace, a tray icon, the application's jobs and
// its one window; its HTTP client connects over `endpoints`, read once at start. Returns when
// the application quits.
int runQuillmereApp(int& argc, char** argv, ServiceEndpoints endpoints);

} // namespace quillmere
