#include "media/WorkspaceMedia.h"

#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include "publishing/DraftMedia.h"
#include "publishing/PostVideo.h"
#include "workspace/RecordLookup.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::media {

namespace {

const QStringList imageExtensions{QStringLiteral("png"), QStringLiteral("jpeg"), QStringLiteral("jpg"),
                                  QStringLiteral("webp")};

QString newImageName(const QString& extension)
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() + QLatin1Char('.') + extension;
}

// The images folder, created owner-only on first use together with any missing parent; each
// folder this makes is set to exactly 0700 whatever the umask, and an existing one is left as it is.
QString imagesFolder(const QString& workspace)
{
    const QString folder = QDir::cleanPath(QDir(workspace).absoluteFilePath(QStringLiteral("images")));
    QStringList missing;
    for (QString path = folder; !QFileInfo::exists(path) && path != QDir::rootPath(); path = QFileInfo(path).path())
        missing.prepend(path);
    for (const QString& path : missing) {
        const QByteArray name = QFile::encodeName(path);
        const bool made = ::mkdir(name.constData(), 0700) == 0;
        if ((!made && errno != EEXIST) || (made && ::chmod(name.constData(), 0700) != 0)) {
            const int reason = errno;
            throw WorkspaceError(QStringLiteral("Couldn’t create the images folder: %1.")
                                     .arg(QString::fromLocal8Bit(std::strerror(reason))));
        }
    }
    if (!QFileInfo(folder).isDir())
        throw WorkspaceError(QStringLiteral("Couldn’t create the images folder."));
    return folder;
}

// Writes every byte into place atomically, in a file only its owner may read or write: the mode is
// set before any byte goes in, as a new file would otherwise take whatever the umask allows.
// Qt reports a buffered short write (a full disk) as success, so the file is written unbuffered and
// each short write is retried until it fails outright.
void writeWhole(const QString& path, const QByteArray& bytes, const QString& failure)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw WorkspaceError(failure.arg(file.errorString()));
    for (qint64 written = 0; written < bytes.size();) {
        const qint64 step = file.write(bytes.constData() + written, bytes.size() - written);
        if (step <= 0)
            throw WorkspaceError(failure.arg(file.errorString()));
        written += step;
    }
    if (!file.commit())
        throw WorkspaceError(failure.arg(file.errorString()));
}

// The image type the file's own bytes declare, as the extension its copy is stored under;
// nothing for any other kind of file, whatever its name says.
std::optional<QString> imageTypeOf(const QByteArray& bytes)
{
    if (bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return QStringLiteral("png");
    if (bytes.startsWith(QByteArrayLiteral("\xff\xd8\xff")))
        return QStringLiteral("jpg");
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    return std::nullopt;
}

// Whether the bytes decode as a whole raster image; the reader is chosen by the bytes, never by the
// file's name. A file of one of the accepted types is decoded by that type's reader alone, so a
// damaged PNG cannot pass as something else. A drawing (SVG) renders, but is text, not pixels.
const QString invalidImage = QStringLiteral("Choose a valid local image of up to 30 MB.");

std::function<void()>& decodeObserver()
{
    static std::function<void()> observer;
    return observer;
}

bool decodes(const QByteArray& bytes, const std::optional<QString>& type)
{
    if (decodeObserver())
        decodeObserver()();
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    if (type) {
        reader.setFormat(*type == QLatin1String("jpg") ? QByteArrayLiteral("jpeg") : type->toLatin1());
        reader.setAutoDetectImageFormat(false);
    }
    if (!reader.canRead())
        return false;
    const QByteArray format = reader.format().toLower();
    if (format == "svg" || format == "svgz")
        return false;
    return !reader.read().isNull();
}

} // namespace

QString videosFolder(const Workspace& workspace) { return publishing::videosFolder(workspace); }

void setDecodeObserver(std::function<void()> observer) { decodeObserver() = std::move(observer); }

QJsonObject attachImage(Workspace& workspace, const QString& path) { return storeImage(workspace, readImage(workspace, path)); }

CheckedImage readImage(const Workspace& workspace, const QString& path)
{
    const QString& invalid = invalidImage;
    constexpr qint64 largest = 30'000'000;
    // One descriptor, opened without following a link, is checked and read, so the file that
    // passed the checks is the file copied even if the name is swapped meanwhile.
    const QByteArray name = QFile::encodeName(path);
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        // A file that cannot be looked at (missing, or a folder on the way refused) is reported as
        // the system sees it; one that exists but cannot be opened as a plain image is invalid.
        struct stat link {};
        if (::lstat(name.constData(), &link) != 0) {
            const int reason = errno;
            throw WorkspaceError(QStringLiteral("Couldn’t read %1: %2.")
                                     .arg(path, QString::fromLocal8Bit(std::strerror(reason))));
        }
        throw WorkspaceError(invalid);
    }
    QFile source;
    if (!source.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        throw WorkspaceError(invalid);
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 1 || info.st_size > largest)
        throw WorkspaceError(invalid);
    const QByteArray bytes = source.read(largest + 1);
    if (bytes.isEmpty() || bytes.size() > largest)
        throw WorkspaceError(invalid);
    const std::optional<QString> type = imageTypeOf(bytes);
    if (!decodes(bytes, type))
        throw WorkspaceError(invalid);
    if (!workspace.directory())
        throw WorkspaceError(invalid);
    // Both the name and the bytes must say PNG, JPEG or WebP; the copy is named after the bytes.
    const QString extension = QFileInfo(path).suffix().toLower();
    const QString unsupported = QStringLiteral("Choose a PNG, JPEG or WebP image.");
    if (!imageExtensions.contains(extension) || !type)
        throw WorkspaceError(unsupported);
    const bool jpegNamedJpeg = *type == QLatin1String("jpg") && extension == QLatin1String("jpeg");
    return {bytes, jpegNamedJpeg ? extension : *type};
}

QJsonObject storeImage(Workspace& workspace, const CheckedImage& image)
{
    if (!workspace.directory())
        throw WorkspaceError(invalidImage);
    const QString copy = newImageName(image.extension);
    writeWhole(QDir(imagesFolder(*workspace.directory())).filePath(copy), image.bytes,
               QStringLiteral("Couldn’t copy the image into the workspace: %1."));
    return QJsonObject{{QStringLiteral("file"), copy}, {QStringLiteral("origin"), QStringLiteral("Attached")}};
}

QString writeGeneratedImage(Workspace& workspace, const QByteArray& bytes, const QString& fileExtension)
{
    if (!workspace.directory() || !imageExtensions.contains(fileExtension))
        throw WorkspaceError(QStringLiteral("The generated image format is unsupported."));
    const QString name = newImageName(fileExtension);
    writeWhole(QDir(imagesFolder(*workspace.directory())).filePath(name), bytes,
               QStringLiteral("Couldn’t save the generated image: %1."));
    return name;
}

std::optional<QString> imageURL(const Workspace& workspace, const WorkspaceRecord& record)
{
    return publishing::imageFile(workspace, record);
}

std::optional<QString> videoThumbnailURL(const Workspace& workspace, const WorkspaceRecord& record)
{
    return publishing::videoThumbnailFile(workspace, record);
}

std::optional<QString> videoURL(const Workspace& workspace, const WorkspaceRecord& record)
{
    return publishing::videoFile(workspace, record);
}

std::optional<QString> mediaURL(const Workspace& workspace, const WorkspaceRecord& record)
{
    if (record.kind == RecordKind::draft && record.postFormat() == PostFormat::video)
        return videoURL(workspace, record);
    if (auto image = imageURL(workspace, record))
        return image;
    return videoURL(workspace, record);
}

} // namespace quillmere::media
