// The ZIP reader, under the backup archive's rules. The input is read as an archive; and the input
// written as an archive's data.json is read back. Rules: an archive is read or refused with a
// sentence; everything copied out lies directly in the staging folder, one regular file per entry
// named by its position, each of an accepted name, of no more bytes than its header declared and
// the rules allow, and with the digest of its bytes; nothing is written anywhere else; what the
// writer stores reads back byte for byte.

#include "backup/BackupZip.h"
#include "base/Error.h"
#include "support/FuzzCheck.h"
#include "support/ScratchFolder.h"

#include <QCryptographicHash>

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    fuzz::clearScratch();
    const QString archive = fuzz::scratchFile(QStringLiteral("archive.zip"), input);
    const QString staging = QDir(fuzz::scratchFolder()).filePath(QStringLiteral("staging"));
    QDir().mkdir(staging);
    const zip_archive::ReadRules rules = backup::backupZipRules();

    std::optional<QHash<QString, zip_archive::StagedEntry>> entries;
    try {
        entries = zip_archive::extractEntries(archive, staging, rules);
    } catch (const Error& error) {
        fuzz::require(!error.message().isEmpty(), "a refused archive says why");
    }
    const fuzz::Listing root = fuzz::listing(fuzz::scratchFolder());
    for (const QString& path : root.paths)
        fuzz::require(path == QLatin1String("archive.zip") || path == QLatin1String("staging") || path.startsWith(QLatin1String("staging/")),
                      "nothing is written outside the staging folder");
    const fuzz::Listing staged = fuzz::listing(staging);
    fuzz::require(staged.onlyRegularFiles, "the staging folder holds regular files only");
    for (const QString& path : staged.paths) {
        bool number = false;
        path.toUInt(&number);
        fuzz::require(number && !path.contains(QLatin1Char('/')), "every copy is named by its position");
    }
    if (entries) {
        fuzz::require(qsizetype(staged.paths.size()) == entries->size(), "one copy per entry");
        for (auto it = entries->cbegin(); it != entries->cend(); ++it) {
            fuzz::require(rules.acceptsName(it.key()), "an entry read has an accepted name");
            fuzz::require(QFileInfo(it->file).absolutePath() == QFileInfo(staging).absoluteFilePath(),
                          "a copy lies directly in the staging folder");
            QFile copy(it->file);
            fuzz::require(copy.open(QIODevice::ReadOnly), "a copy can be read");
            const QByteArray bytes = copy.readAll();
            fuzz::require(quint64(bytes.size()) == it->size && it->size <= rules.maxSize(it.key()),
                          "a copy holds the entry's bytes, within the rules");
            fuzz::require(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) == it->sha256,
                          "a copy's digest is the digest of its bytes");
        }
    }

    // What the writer stores reads back byte for byte.
    fuzz::clearScratch();
    const QString source = fuzz::scratchFile(QStringLiteral("data.json"), input);
    const QString written = QDir(fuzz::scratchFolder()).filePath(QStringLiteral("written.zip"));
    const QList<QByteArray> digests = zip_archive::write(written, {{QStringLiteral("data.json"), source, qint64(input.size())}});
    QDir().mkdir(staging);
    const QHash<QString, zip_archive::StagedEntry> back = zip_archive::extractEntries(written, staging, rules);
    fuzz::require(back.size() == 1 && back.contains(QStringLiteral("data.json")), "a written archive reads back whole");
    QFile copy(back.value(QStringLiteral("data.json")).file);
    fuzz::require(copy.open(QIODevice::ReadOnly) && copy.readAll() == input, "a written entry reads back byte for byte");
    fuzz::require(digests.value(0) == back.value(QStringLiteral("data.json")).sha256, "written and read digests agree");
    return 0;
}
