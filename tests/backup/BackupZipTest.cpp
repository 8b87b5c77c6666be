// The backup archive's ZIP container: what the writer stores, and what the reader refuses in
// archives made by hand to lie (wrong names, links, folders, encryption, sizes that differ from
// their data, too many entries), each with its sentence and without a file outside the folder;
// and the staging of a backup, which unpacks only what its manifest names.
#include "backup/BackupZip.h"
#include "backup/WorkspaceBackup.h"
#include "base/Error.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>

namespace quillmere {
namespace {

const QString image = QStringLiteral("media/images/0123abcd-0123-abcd-0123-0123456789ab.png");
const QString video = QStringLiteral("media/videos/0123abcd-0123-abcd-0123-0123456789ab.mp4");
const QString unsupported = QStringLiteral("The backup ZIP contains a duplicate or unsupported entry.");

// One entry of a hand-made archive: its name and data, the uncompressed size its headers declare,
// and the flags and attributes they carry.
struct RawEntry {
    QByteArray name;
    QByteArray data;
    std::optional<quint32> declared = std::nullopt;
    bool deflated = false;
    quint16 flags = 0;
    quint32 mode = S_IFREG | 0600;
};

void put16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}
void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

QByteArray rawDeflate(const QByteArray& data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// A ZIP file exactly as the entries say, lies included.
QByteArray zipOf(const QList<RawEntry>& entries)
{
    QByteArray out;
    QByteArray central;
    for (const RawEntry& entry : entries) {
        const QByteArray stored = entry.deflated ? rawDeflate(entry.data) : entry.data;
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(entry.data.constData()), uInt(entry.data.size())));
        const quint32 size = entry.declared.value_or(quint32(entry.data.size()));
        const quint32 compressed = entry.deflated ? quint32(stored.size()) : size;
        const quint32 offset = quint32(out.size());
        const auto common = [&](QByteArray& header) {
            put16(header, 20);
            put16(header, entry.flags);
            put16(header, entry.deflated ? 8 : 0);
            put16(header, 0);
            put16(header, 0x21);
            put32(header, crc);
            put32(header, compressed);
            put32(header, size);
            put16(header, quint16(entry.name.size()));
            put16(header, 0);
        };
        put32(out, 0x04034b50);
        common(out);
        out += entry.name + stored;

        put32(central, 0x02014b50);
        put16(central, (3 << 8) | 20);
        common(central);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, entry.mode << 16);
        put32(central, offset);
        central += entry.name;
    }
    const quint32 start = quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, start);
    put16(out, 0);
    return out;
}

void put64(QByteArray& out, quint64 value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    out.append(bytes, 8);
}

// `zip` (as zipOf makes it) with its end record turned into ZIP64 records declaring `count`
// entries, a central directory of `size` bytes at `start` (by default the archive's own), and an
// end record that defers to them.
QByteArray zip64Of(const QByteArray& zip, quint64 count, std::optional<quint64> size = std::nullopt,
                   std::optional<quint64> start = std::nullopt)
{
    const char* end = zip.constData() + zip.size() - 22;
    QByteArray out = zip.first(zip.size() - 22);
    const quint64 record = quint64(out.size());
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, count);
    put64(out, count);
    put64(out, size.value_or(qFromLittleEndian<quint32>(end + 12)));
    put64(out, start.value_or(qFromLittleEndian<quint32>(end + 16)));
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, record);
    put32(out, 1);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0xffff);
    put16(out, 0xffff);
    put32(out, 0xffffffff);
    put32(out, 0xffffffff);
    put16(out, 0);
    return out;
}

class BackupZip : public ::testing::Test {
protected:
    test::TempFolder folder;

    QString archive(const QList<RawEntry>& entries, const QString& name = QStringLiteral("in.zip")) const
    {
        QFile file(folder.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(zipOf(entries));
        return file.fileName();
    }
    QString stagingFolder(const QString& name = QStringLiteral("staging")) const
    {
        QDir(folder.path()).mkpath(name);
        return folder.file(name);
    }
    QString file(const QString& name, const QByteArray& bytes) const
    {
        QFile out(folder.file(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    }
    // The sentence of the read, or empty when it succeeded.
    QString readFailure(const QString& path, const zip_archive::ReadRules& rules = backup::backupZipRules()) const
    {
        try {
            zip_archive::extract(path, stagingFolder(QFileInfo(path).completeBaseName()), rules);
        } catch (const Error& error) {
            return error.message();
        }
        return {};
    }
};

} // namespace

TEST_F(BackupZip, WrittenEntriesAreStoredWithTheirNameSizeAndOwnerOnlyAccessAndReadBackByPosition)
{
    const QByteArray json = R"({"version":2})";
    const QByteArray png(300000, 'p');
    const QList<zip_archive::FileEntry> files{{"data.json", file("data", json), json.size()},
                                              {image, file("image", png), png.size()},
                                              {video, file("video", QByteArray()), 0}};
    const QString zip = folder.file("out.zip");
    zip_archive::write(zip, files);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(zip).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Another reader (libarchive's generic one) sees the entries stored, in order, as listed.
    struct archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    ASSERT_EQ(archive_read_open_filename(reader, QFile::encodeName(zip).constData(), 65536), ARCHIVE_OK);
    archive_entry* entry = nullptr;
    QStringList names;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        names << QString::fromUtf8(archive_entry_pathname(entry));
        EXPECT_EQ(archive_entry_perm(entry), 0600);
        EXPECT_EQ(archive_entry_filetype(entry), AE_IFREG);
        EXPECT_TRUE(QByteArray(archive_format_name(reader)).contains("uncompressed")) << archive_format_name(reader);
    }
    archive_read_free(reader);
    EXPECT_EQ(names, (QStringList{"data.json", image, video}));

    const QHash<QString, QString> staged = zip_archive::extract(zip, stagingFolder(), backup::backupZipRules());
    EXPECT_EQ(staged.value("data.json"), QDir(stagingFolder()).filePath("0"));
    EXPECT_EQ(staged.value(image), QDir(stagingFolder()).filePath("1"));
    EXPECT_EQ(staged.value(video), QDir(stagingFolder()).filePath("2"));
    QFile copied(staged.value(image));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), png);
    EXPECT_EQ(QDir(stagingFolder()).entryList(QDir::Files).size(), 3);

    // An archive without entries reads as none.
    EXPECT_TRUE(zip_archive::extract(archive({}, "empty.zip"), stagingFolder("empty"), backup::backupZipRules()).isEmpty());
}

TEST_F(BackupZip, TheWriterNeverReplacesOrFollowsAndNoticesAFileThatChanged)
{
    const QString existing = file("existing.zip", "keep");
    const QString empty = file("empty.zip", QByteArray());
    const QString link = folder.file("link.zip");
    ASSERT_TRUE(QFile::link(folder.file("target.zip"), link));
    const QString json = file("data", "{}");
    for (const QString& path : {existing, empty, link}) {
        try {
            zip_archive::write(path, {{"data.json", json, 2}});
            ADD_FAILURE() << "wrote over " << path.toStdString();
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Couldn\u2019t create a private backup file at this destination."));
        }
    }
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep");
    EXPECT_FALSE(QFileInfo::exists(folder.file("target.zip")));

    // A file that grew or shrank after its size was taken.
    const QString grown = file("grown", QByteArray(zip_archive::pieceSize + 10, 'g'));
    const QString shrunk = file("shrunk", "abc");
    for (const auto& [source, listed] : {std::pair{grown, qint64(5)}, std::pair{shrunk, qint64(4)}}) {
        try {
            zip_archive::write(folder.file(QFileInfo(source).fileName() + ".zip"), {{"data.json", source, listed}});
            ADD_FAILURE() << source.toStdString();
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), "A file changed during backup.");
        }
    }
}

TEST_F(BackupZip, HostileArchivesAreRefusedWithTheirSentence)
{
    const QByteArray upper = "media/images/0123ABCD-0123-abcd-0123-0123456789ab.png";
    const struct {
        const char* why;
        QList<RawEntry> entries;
        QString sentence;
    } cases[] = {
        {"two data.json", {{"data.json", "{}"}, {"data.json", "{}"}}, unsupported},
        {"upper-case id", {{upper, "p"}}, unsupported},
        {"upper-case extension", {{image.toUtf8().replace(".png", ".PNG"), "p"}}, unsupported},
        {"a slash after data.json", {{"data.json/", "{}"}}, unsupported},
        {"a path out of the folder", {{"../data.json", "{}"}}, unsupported},
        {"a name that is not UTF-8", {{"data\xff.json", "{}"}}, unsupported},
        {"a folder", {{"media/", "", std::nullopt, false, 0, S_IFDIR | 0700}}, unsupported},
        {"a symbolic link", {{image.toUtf8(), "/etc/passwd", std::nullopt, false, 0, S_IFLNK | 0777}}, unsupported},
        {"an encrypted entry", {{"data.json", "{}", std::nullopt, false, 1}}, unsupported},
        {"data.json over 100 MiB", {{"data.json", "{}", 104'857'601}}, "A file in this backup exceeds the allowed size."},
    };
    for (const auto& hostile : cases) {
        const QString path = archive(hostile.entries, QString::fromLatin1(hostile.why).replace(' ', '-') + ".zip");
        EXPECT_EQ(readFailure(path), hostile.sentence) << hostile.why;
    }
    // Data that runs on past its declared size is refused (by libarchive, or by the copy as soon as
    // it passes the size) and never copied beyond it.
    const QString longer = archive({{"data.json", QByteArray(5000, 'x'), 100, true}}, "longer.zip");
    const QString failure = readFailure(longer);
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_LE(QFileInfo(QDir(folder.file("longer")).filePath("0")).size(), 100);

    // Nothing was ever written outside the staging folders.
    EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath("data.json")));
}

TEST_F(BackupZip, CountsAndSizesStopAtTheirLimits)
{
    // The backup's own limits.
    const zip_archive::ReadRules rules = backup::backupZipRules();
    EXPECT_EQ(rules.maxEntries, 10'001);
    EXPECT_EQ(rules.maxSize("data.json"), 104'857'600u);
    EXPECT_EQ(rules.maxSize(image), 4'294'967'296u);
    EXPECT_EQ(rules.maxTotal, 68'824'334'336u);

    // The same checks at small limits: a size at the limit passes and a byte more does not, the
    // sum counts every entry, and the entry past the count is refused.
    const zip_archive::ReadRules small{backup::isBackupEntryName, 3, [](const QString&) { return quint64(4); }, 10};
    const QByteArray four = "abcd";
    const auto media = [](int n) { return QStringLiteral("media/images/%1-0123-abcd-0123-0123456789ab.png").arg(n, 8, 10, QChar(u'0')).toUtf8(); };
    EXPECT_EQ(readFailure(archive({{"data.json", four}, {media(1), four}}, "fits.zip"), small), QString());
    EXPECT_EQ(readFailure(archive({{"data.json", "abcde"}}, "over.zip"), small), "A file in this backup exceeds the allowed size.");
    EXPECT_EQ(readFailure(archive({{"data.json", four}, {media(1), four}, {media(2), four}}, "total.zip"), small),
              "A file in this backup exceeds the allowed size.");
    const zip_archive::ReadRules few{backup::isBackupEntryName, 2, [](const QString&) { return quint64(4); }, 100};
    EXPECT_EQ(readFailure(archive({{"data.json", four}, {media(1), four}, {media(2), four}}, "count.zip"), few), unsupported);
}

TEST(BackupZipNames, OnlyDataJsonAndIdNamedMediaPass)
{
    for (const QString& good : {QStringLiteral("data.json"), image, video,
                                QStringLiteral("media/images/0123abcd-0123-abcd-0123-0123456789ab.jpeg"),
                                QStringLiteral("media/videos/0123abcd-0123-abcd-0123-0123456789ab.webm")})
        EXPECT_TRUE(backup::isBackupEntryName(good)) << good.toStdString();
    for (const QString& bad : {QStringLiteral("Data.json"), QStringLiteral("data.json\n"), QStringLiteral("media/images/x.png"),
                               QStringLiteral("media/videos/0123abcd-0123-abcd-0123-0123456789ab.png"),
                               QStringLiteral("media/images/0123abcd-0123-abcd-0123-0123456789ab.gif"), QStringLiteral("")})
        EXPECT_FALSE(backup::isBackupEntryName(bad)) << bad.toStdString();
}

// The end records are read before libarchive loads the central directory: a declared count or
// directory size over the limits is refused at once, whether the records tell the truth or not,
// and a file without an end record is refused rather than read entry by entry.
TEST_F(BackupZip, EndRecordsOverTheLimitsAreRefusedBeforeTheDirectoryIsRead)
{
    const QString damaged = QStringLiteral("The backup ZIP is damaged or incomplete.");
    const QByteArray sound = zipOf({{"data.json", "{}"}, {image.toUtf8(), "p"}});
    // The end record's two entry counts (this disk's and the whole archive's), rewritten.
    QByteArray lyingCount = sound;
    qToLittleEndian(quint16(0xffff), lyingCount.data() + lyingCount.size() - 14);
    qToLittleEndian(quint16(0xffff), lyingCount.data() + lyingCount.size() - 12);
    // A central directory of 6 MB declared, with the bytes there to hold it.
    QByteArray padded = sound;
    const QByteArray padding(6 << 20, '\0');
    padded.insert(sound.size() - 22, padding);
    qToLittleEndian(quint32(padding.size() + qFromLittleEndian<quint32>(sound.constData() + sound.size() - 10)),
                    padded.data() + padded.size() - 10);
    // Many real entries: the ZIP64 record says how many, and the directory holds them all.
    QList<RawEntry> many;
    for (int n = 0; n < 10'002; ++n)
        many.append({QStringLiteral("media/images/%1-0123-abcd-0123-0123456789ab.png").arg(n, 8, 10, QChar(u'0')).toUtf8(), ""});
    QByteArray noEnd = sound;
    noEnd[noEnd.size() - 22] = 'X';

    const struct {
        const char* why;
        QByteArray bytes;
        QString sentence;
    } cases[] = {
        {"a count of 65,535 over two real entries", lyingCount, unsupported},
        {"a 6 MB central directory", padded, unsupported},
        {"a ZIP64 count of a million", zip64Of(sound, 1'000'000), unsupported},
        {"10,002 ZIP64 entries", zip64Of(zipOf(many), 10'002), unsupported},
        {"a ZIP64 directory of 6 MB", zip64Of(sound, 2, 6 << 20), unsupported},
        {"a ZIP64 directory read from the start of 6 MB", zip64Of(QByteArray(padding).append(sound), 2, std::nullopt, 0), unsupported},
        {"no end record", noEnd, damaged},
        {"a sound ZIP64 archive", zip64Of(sound, 2), QString()},
        {"a sound archive", sound, QString()},
    };
    for (const auto& item : cases) {
        const QString path = file(QString::fromLatin1(item.why).replace(' ', '-') + ".zip", item.bytes);
        EXPECT_EQ(readFailure(path), item.sentence) << item.why;
    }
}

} // namespace quillmere

namespace quillmere {
namespace {

// The bytes in the working folders a staging made in `workspace` (none once it is gone).
qint64 stagedBytes(const QString& workspace)
{
    qint64 bytes = 0;
    for (const QFileInfo& folder : QDir(workspace).entryInfoList({QStringLiteral(".transfer-*")}, QDir::Dirs | QDir::Hidden))
        for (const QFileInfo& file : QDir(folder.filePath()).entryInfoList(QDir::Files | QDir::Hidden))
            bytes += file.size();
    return bytes;
}

} // namespace

// Staging reads data.json and its manifest before anything else, and unpacks only the entries
// the manifest names, each held to the manifest's size: a small archive of deflated zeros whose
// entries declare their true, large sizes writes nothing of them into the workspace folder. The
// progress counts the bytes written against the bytes the manifest promises.
TEST_F(BackupZip, StagingUnpacksOnlyWhatTheManifestNamesAndCountsTheWorkDone)
{
    const QByteArray zeros(48 << 20, '\0');
    const QByteArray png(3 << 20, 'p');
    const QString pngSha = QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());
    const auto dataJson = [](const QJsonArray& media) {
        return QJsonDocument(QJsonObject{{"app", "quillmere-desktop"}, {"version", 2}, {"records", QJsonArray()},
                                         {"preferences", QJsonObject()}, {"media", media}})
            .toJson(QJsonDocument::Compact);
    };
    const QString file = QStringLiteral("0123abcd-0123-abcd-0123-0123456789ab.png");
    const auto item = [&](qint64 size, const QString& sha) {
        return QJsonObject{{"kind", "image"}, {"file", file}, {"entry", image}, {"size", size}, {"sha256", sha}};
    };
    const QString notNamed = QStringLiteral("The ZIP does not match its media manifest.");
    const QString damaged = QStringLiteral("A backup media file is missing or damaged.");
    const struct {
        const char* why;
        QList<RawEntry> entries;
        QString sentence;
    } cases[] = {
        // The zeros come first, so that a reader in archive order meets them before data.json.
        {"an entry the manifest does not name", {{image.toUtf8(), zeros, std::nullopt, true}, {"data.json", dataJson({})}}, notNamed},
        {"an entry larger than its manifest item",
         {{image.toUtf8(), zeros, std::nullopt, true}, {"data.json", dataJson({item(png.size(), pngSha)})}}, damaged},
        {"a sound archive", {{"data.json", dataJson({item(png.size(), pngSha)})}, {image.toUtf8(), png}}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const QString path = archive(c.entries, QString::fromLatin1(c.why).replace(' ', '-') + ".zip");
        const QString workspace = stagingFolder(QString::fromLatin1(c.why).replace(' ', '-'));
        qint64 peak = 0;
        QList<double> shares;
        QString failure;
        std::optional<WorkspaceBackup> staged;
        try {
            staged = WorkspaceBackup::stage(path, workspace, CancellationToken(), [&](double share) {
                         shares.append(share);
                         peak = std::max(peak, stagedBytes(workspace));
                     }).first;
        } catch (const Error& error) {
            failure = error.message();
        }
        EXPECT_EQ(failure, c.sentence);
        EXPECT_LE(peak, png.size() + (1 << 20)) << "unpacked what the manifest does not hold";
        if (staged) {
            ASSERT_FALSE(shares.isEmpty());
            EXPECT_LT(shares.first(), 0.5) << "the progress reads as done before the work is";
            EXPECT_DOUBLE_EQ(shares.last(), 1.0);
            EXPECT_TRUE(std::is_sorted(shares.cbegin(), shares.cend()));
            staged->discard();
        } else {
            EXPECT_TRUE(shares.isEmpty()) << "progress was counted for bytes the staging refused";
        }
        EXPECT_EQ(stagedBytes(workspace), 0);
    }
}

} // namespace quillmere
