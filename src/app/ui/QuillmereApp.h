#pragma once

namespace quillmere {

// The window application: one instance per workspace, a tray icon, the application's jobs and
// its one window. Returns when the application quits.
int runQuillmereApp(int& argc, char** argv);

} // namespace quillmere
