/*
 * Gives the archive reader its rules for a backup: one pattern decides which entry names are
 * accepted, and the same name then selects the size limit for that entry.
 */
#include "backup/BackupZip.h"

#include <QRegularExpression>

namespace quillmere::backup {

namespace {

constexpr quint64 dataLimit = 104'857'600;
constexpr quint64 mediaLimit = 4'294'967'296;
constexpr quint64 totalLimit = 68'824'334'336;
constexpr qsizetype entryLimit = 10'001;

} // namespace

bool isBackupEntryName(const QString& name)
{
    // \A and \z tie the pattern to the whole string, so a leading folder or a trailing newline
    // fails.
    static const QRegularExpression pattern(QStringLiteral(
        "\\A(?:data\\.json|media/images/[a-f0-9-]{36}\\.(?:png|jpe?g|webp)|media/videos/[a-f0-9-]{36}\\.(?:mp4|mov|webm))\\z"));
    return pattern.match(name).hasMatch();
}

zip_archive::ReadRules backupZipRules()
{
    return zip_archive::ReadRules{
        .acceptsName = isBackupEntryName,
        .maxEntries = entryLimit,
        .maxSize = [](const QString& name) { return name == QLatin1String("data.json") ? dataLimit : mediaLimit; },
        .maxTotal = totalLimit};
}

} // namespace quillmere::backup
