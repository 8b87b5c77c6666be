#pragma once
// Where the program's own helpers are (the sign-in page, the run supervisor, the video player
// module): in the installed helper folder as seen from the installed program's folder (for a
// program in /usr/bin, /usr/libexec/quillmere), else beside the program, else, only for a program run
// from inside the build folder, where the build made them. An installed program never looks into
// the folder it was built in.

#include <QString>

namespace quillmere {

// The first of those places that holds `name` (an executable when `executable`), or empty when
// none does. `builtPath` is where the build made it.
QString helperPath(const QString& name, const QString& builtPath, bool executable = true);

// The same for a program in `programFolder`, built in `buildFolder`.
QString helperPathFrom(const QString& programFolder, const QString& buildFolder, const QString& name,
                       const QString& builtPath, bool executable);

} // namespace quillmere
