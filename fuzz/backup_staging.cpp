// Backup staging: a backup file checked, extracted into a private working folder inside the
// workspace folder, its data.json and media manifest read and validated, and every media file
// hashed against the manifest. The first byte chooses what the rest is: 0 a ZIP backup as it
// stands, 1 an older JSON backup, 2 a data.json that the target packs into a ZIP with one made-up
// file per manifest item (its size and digest written into the manifest, so that staging gets past
// the digests). Rules: a refused backup leaves the workspace folder as it was; a staged one adds
// only its working folder, directly inside the workspace folder, holding nothing beyond data.json
// and the manifest's sizes; discarding it leaves the folder as it was.

#include "backup/BackupZip.h"
#include "backup/WorkspaceBackup.h"
#include "base/Error.h"
#include "base/Json.h"
#include "support/FuzzCheck.h"
#include "support/ScratchFolder.h"

#include <QCryptographicHash>

using namespace quillmere;

namespace {

// The data.json text with a made-up file for each manifest item naming an acceptable entry, the
// item's size and digest set to that file's; the files as (entry, path) pairs.
QByteArray withMadeUpMedia(const QByteArray& text, QList<zip_archive::FileEntry>& files)
{
    std::optional<QJsonObject> root = json::parseObject(text);
    if (!root || !root->value(QLatin1String("media")).isArray())
        return text;
    QJsonArray media = root->value(QLatin1String("media")).toArray();
    for (qsizetype i = 0; i < media.size() && i < 8; ++i) {
        QJsonObject item = media.at(i).toObject();
        const QString entry = item.value(QLatin1String("entry")).toString();
        if (!backup::isBackupEntryName(entry) || entry == QLatin1String("data.json"))
            continue;
        const QByteArray bytes = entry.toUtf8().repeated(1 + int(i));
        const QString path = fuzz::scratchFile(QStringLiteral("media-%1").arg(i), bytes);
        files.append({entry, path, qint64(bytes.size())});
        item.insert(QStringLiteral("size"), qint64(bytes.size()));
        item.insert(QStringLiteral("sha256"),
                    QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        media.replace(i, item);
    }
    root->insert(QStringLiteral("media"), media);
    return json::write(*root);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    fuzz::clearScratch();
    const QString workspace = QDir(fuzz::scratchFolder()).filePath(QStringLiteral("workspace"));
    QDir().mkdir(workspace);
    fuzz::scratchFile(QStringLiteral("workspace/workspace.sqlite"), QByteArray("kept as it is"));

    QString backupFile;
    switch (data[0] % 3) {
    case 0: backupFile = fuzz::scratchFile(QStringLiteral("backup.zip"), input); break;
    case 1: backupFile = fuzz::scratchFile(QStringLiteral("backup.json"), input); break;
    default: {
        QList<zip_archive::FileEntry> files;
        const QByteArray text = withMadeUpMedia(input, files);
        const QString dataFile = fuzz::scratchFile(QStringLiteral("data.json"), text);
        files.prepend({QStringLiteral("data.json"), dataFile, qint64(text.size())});
        backupFile = QDir(fuzz::scratchFolder()).filePath(QStringLiteral("backup.zip"));
        zip_archive::write(backupFile, files);
        break;
    }
    }

    const fuzz::Listing before = fuzz::listing(workspace);
    std::optional<std::pair<WorkspaceBackup, WorkspaceBackup::StagedFiles>> staged;
    try {
        staged = WorkspaceBackup::stage(backupFile, workspace);
    } catch (const Error& error) {
        fuzz::require(!error.message().isEmpty(), "a refused backup says why");
    }
    if (!staged) {
        fuzz::require(fuzz::listing(workspace).paths == before.paths, "a refused backup leaves nothing behind");
        return 0;
    }

    const WorkspaceBackup& backup = staged->first;
    if (backup.stagingDirectory) {
        const QString folder = *backup.stagingDirectory;
        fuzz::require(QFileInfo(folder).absolutePath() == QFileInfo(workspace).absoluteFilePath(),
                      "the working folder lies directly inside the workspace folder");
        const QString name = QFileInfo(folder).fileName();
        for (const QString& path : fuzz::listing(workspace).paths)
            fuzz::require(before.paths.contains(path) || path == name || path.startsWith(name + QLatin1Char('/')),
                          "staging writes nothing outside its working folder");
        const fuzz::Listing inside = fuzz::listing(folder);
        fuzz::require(inside.onlyRegularFiles, "the working folder holds regular files only");
        qint64 manifest = QFileInfo(staged->second.value(QStringLiteral("data.json"))).size();
        for (const WorkspaceBackup::Media& item : backup.media)
            manifest += item.size;
        fuzz::require(inside.bytes == manifest, "the working folder holds nothing beyond data.json and the manifest's sizes");
        for (const QString& file : staged->second)
            fuzz::require(QFileInfo(file).absolutePath() == QFileInfo(folder).absoluteFilePath(),
                          "every staged file lies in the working folder");
    } else {
        fuzz::require(fuzz::listing(workspace).paths == before.paths, "an older backup is read without writing");
    }
    backup.discard();
    staged.reset();
    fuzz::require(fuzz::listing(workspace).paths == before.paths, "a discarded backup leaves nothing behind");
    return 0;
}
