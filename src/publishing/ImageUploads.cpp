#include "publishing/PublishSteps.h"

#include "social/linkedin/LinkedInClient.h"
#include "social/x/XClient.h"
#include "workspace/WorkspaceError.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::publishing {

namespace {

const QString sizeSentence = QStringLiteral("Choose a PNG or JPEG within the platform\u2019s file size limit.");
const QString changedSentence = QStringLiteral("The image changed. Review the attachment again.");
// Nothing has been sent when the file cannot be read, so this is a plain failure of the attempt.
const QString unreadableSentence = QStringLiteral("The attached image couldn\u2019t be read. Review the attachment again.");

constexpr qint64 xImageLimit = 5'000'000;
constexpr qint64 linkedInImageLimit = 20'000'000;

} // namespace

ImageBytes imageBytes(const QString& path, const std::optional<QString>& expectedHash, qint64 limit)
{
    // Opened once, without following a link and without waiting for a FIFO's writer; what was
    // opened is what is checked and read, whatever the name points to meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw WorkspaceError(errno == ELOOP ? sizeSentence : unreadableSentence);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        throw WorkspaceError(unreadableSentence);
    if (!S_ISREG(opened.st_mode) || limit < 1 || opened.st_size < 1 || opened.st_size > limit)
        throw WorkspaceError(sizeSentence);
    // A regular file never blocks; reads go on as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    // The measured size and one byte more, never more than one byte past the limit.
    QByteArray bytes(qsizetype(std::min<qint64>(limit, opened.st_size) + 1), Qt::Uninitialized);
    qsizetype count = 0;
    while (count < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + count, size_t(bytes.size() - count));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw WorkspaceError(unreadableSentence);
        }
        if (got == 0)
            break;
        count += got;
    }
    // More than the limit means the file grew since it was measured. A file that grew within the
    // limit is read only as far as its measured size and one byte more, which the hash then refuses.
    if (count > limit)
        throw WorkspaceError(changedSentence);
    bytes.truncate(count);

    const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    if (!expectedHash || *expectedHash != hash)
        throw WorkspaceError(changedSentence);

    if (bytes.startsWith("\x89PNG"))
        return {bytes, QStringLiteral("image/png")};
    if (bytes.startsWith("\xFF\xD8"))
        return {bytes, QStringLiteral("image/jpeg")};
    throw WorkspaceError(QStringLiteral("Choose a PNG or JPEG image."));
}

QCoro::Task<QString> uploadXImage(const SocialTransport& transport, const QString& path,
                                  const std::optional<QString>& expectedHash, const QString& token)
{
    ImageBytes image = imageBytes(path, expectedHash, xImageLimit);
    const social::XClient client(transport);
    co_return co_await client.uploadImage(std::move(image.bytes), image.type, token);
}

QCoro::Task<QString> uploadLinkedInImage(const SocialTransport& transport, const QString& path,
                                         const std::optional<QString>& expectedHash, const QString& owner,
                                         const QString& token)
{
    ImageBytes image = imageBytes(path, expectedHash, linkedInImageLimit);
    const social::LinkedInClient client(transport);
    const social::LinkedInClient::ImageUpload upload = co_await client.initializeImageUpload(token, owner);
    co_await client.uploadImage(upload.address, std::move(image.bytes), image.type, token);
    co_return upload.image;
}

} // namespace quillmere::publishing
