#pragma once

#include "platform/http/ServiceEndpoints.h"

class QMainWindow;

namespace quillmere {

class QuillmereUpdates;

// The application's menu commands: "Check for Updates…" only when a feed is configured, enabled
// while a check can start, then the three help links.
void buildMenus(QMainWindow& window, QuillmereUpdates& updates);

// The window application: one instance per workspace, a tray icon, the application's jobs and
// its one window; its HTTP client connects over `endpoints`, read once at start. Returns when
// the application quits.
int runQuillmereApp(int& argc, char** argv, ServiceEndpoints endpoints);

} // namespace quillmere
