#pragma once
// A private folder for the targets that read files, made once per process (in memory where the
// system has /dev/shm) and emptied between inputs, and the listing that tells what an input left.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace quillmere::fuzz {

inline const QString& scratchFolder()
{
    static const std::unique_ptr<QTemporaryDir> folder = [] {
        const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        auto made = std::make_unique<QTemporaryDir>(base + QStringLiteral("/quillmere-fuzz-XXXXXX"));
        made->setAutoRemove(true);
        return made;
    }();
    static const QString path = folder->path();
    return path;
}

// Empties the scratch folder.
inline void clearScratch()
{
    QDir folder(scratchFolder());
    for (const QFileInfo& entry : folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

// Writes `bytes` to a file of that name in the scratch folder; its path.
inline QString scratchFile(const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(scratchFolder()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    return path;
}

// Every path below `folder` (relative, links and folders included), with each regular file's size.
struct Listing {
    QSet<QString> paths;
    qint64 bytes = 0;
    bool onlyRegularFiles = true;
};

inline Listing listing(const QString& folder)
{
    Listing result;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        result.paths.insert(QDir(folder).relativeFilePath(info.filePath()));
        if (info.isSymLink() || !info.isFile())
            result.onlyRegularFiles = false;
        else
            result.bytes += info.size();
    }
    return result;
}

} // namespace quillmere::fuzz
