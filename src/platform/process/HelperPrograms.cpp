/*
 * Looks for a helper by testing candidate paths in order and returning the first that fits.
 * helperPath supplies the running program's folder and the build folder compiled in, then leaves
 * the search to helperPathFrom, which depends only on its arguments, the compiled-in relative
 * helper folder and the file system.
 */
#include "platform/process/HelperPrograms.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quillmere {

QString helperPathFrom(const QString& programFolder, const QString& buildFolder, const QString& name,
                       const QString& builtPath, bool executable)
{
    const QDir folder(programFolder);
    const QString cleanBuild = QDir::cleanPath(buildFolder);
    const QString cleanProgram = QDir::cleanPath(programFolder) + QLatin1Char('/');
    // The slash ending both paths makes whole folder names match: with build folder /b/out, a
    // program in /b/out or /b/out/bin counts as inside, one in /b/out-old does not.
    const bool inBuild = !cleanBuild.isEmpty() && cleanProgram.startsWith(cleanBuild + QLatin1Char('/'));
    const QString candidates[] = {
        QDir::cleanPath(folder.filePath(QStringLiteral(QUILLMERE_HELPERS_FROM_PROGRAM) + QLatin1Char('/') + name)),
        folder.filePath(name),
        inBuild ? builtPath : QString(),
    };
    for (const QString& candidate : candidates) {
        const QFileInfo file(candidate);
        // A folder of that name, or a file lacking a needed execute permission, does not end the
        // search; the next place is tried.
        if (!candidate.isEmpty() && file.isFile() && (!executable || file.isExecutable()))
            return candidate;
    }
    return {};
}

QString helperPath(const QString& name, const QString& builtPath, bool executable)
{
    return helperPathFrom(QCoreApplication::applicationDirPath(), QStringLiteral(QUILLMERE_BUILD_FOLDER), name,
                          builtPath, executable);
}

} // namespace quillmere
