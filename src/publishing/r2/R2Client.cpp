/*
 * Stores, reads and deletes objects in an R2 bucket over signed HTTP requests. Uploads, the
 * connection check and removal all go through one request coroutine, which signs, sends and turns
 * failures into sentences for the user. A media file is hashed first, because the hash both signs
 * the PUT and names the object, and is then streamed from disk with its size and modification time
 * checked before and after. Instagram images take another path: they are read whole, compared with
 * the expected hash, re-encoded as JPEG in memory and named by the hash of that JPEG.
 */
#include "publishing/r2/R2Client.h"

#include "workspace/FileDigest.h"
#include "workspace/WorkspaceError.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

using namespace std::chrono_literals;

const QString unreachable = QStringLiteral("Couldn’t reach the R2 bucket. Check the account ID, bucket, and jurisdiction.");
// Shared by the checks around an upload and by a PUT whose file could not be read to its end.
const QString mediaChanged = QStringLiteral("The media changed during upload. Choose the finished file again.");
const QByteArray checkBody = QByteArrayLiteral("Quillmere R2 connection check");

// What lstat says of a path: never following a final link.
struct FileState {
    bool regular = false;
    qint64 size = 0;
    std::optional<timespec> modified;
};

FileState fileState(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        throw WorkspaceError(QStringLiteral("Couldn’t read %1: %2.").arg(QFileInfo(path).fileName(),
                                                                          QString::fromLocal8Bit(std::strerror(errno))));
    // Because lstat describes the link itself, a symbolic link comes back as not regular, and both
    // upload methods refuse it.
    return {S_ISREG(info.st_mode), qint64(info.st_size), info.st_mtim};
}

bool sameTime(const std::optional<timespec>& a, const std::optional<timespec>& b)
{
    // Two missing times count as equal, a missing and a present one as different. Present times
    // must agree to the nanosecond.
    if (!a || !b)
        return !a && !b;
    return a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
}

// Compares the path as it stands now with the figures taken earlier. The contents are not read
// again, so this costs one lstat even for a large video.
void verify(const QString& path, qint64 size, const std::optional<timespec>& modified)
{
    const FileState now = fileState(path);
    if (now.size != size || !sameTime(now.modified, modified))
        throw WorkspaceError(mediaChanged);
}

// The whole of a regular file, opened without following a link or waiting; none when it cannot be
// read or holds more than `limit` bytes.
std::optional<QByteArray> readWhole(const QString& path, qint64 limit)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    // Until this open succeeds the descriptor belongs to this function and must be closed by hand.
    // Afterwards QFile owns it and closes it on every return below.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat info {};
    // Asked of the open descriptor rather than the path, so the answer describes the very file
    // that is read next, even if the path has been replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit)
        return std::nullopt;
    // One byte more than allowed is requested, so a file that grew after fstat shows itself: with
    // a limit of 100, a result of 101 bytes is refused.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

// A digest worked out on a worker thread: the result or the sentence of its failure.
struct DigestResult {
    std::optional<FileDigest> digest;
    QString error;
};

// Runs on the worker thread. A WorkspaceError is carried back as text, and upload throws it again
// once it has resumed.
DigestResult digestOf(const QString& path)
{
    try {
        return {fileDigest(path, R2Client::uploadLimit), {}};
    } catch (const WorkspaceError& error) {
        return {std::nullopt, error.message()};
    }
}

} // namespace

// The HTTP client is kept as a pointer and not owned, so it must outlive this object. Members are
// initialised in the order the class declares them, so m_profile must stay declared ahead of
// m_signer: the profile has to be copied before it is moved. A null clock selects the system
// clock.
R2Client::R2Client(R2Profile profile, HttpClient& http, std::shared_ptr<const WallClock> clock)
    : m_profile(profile)
    , m_signer(std::move(profile))
    , m_http(&http)
    , m_clock(clock ? std::move(clock) : systemWallClock())
{
}

// Judges by the file name alone, ignoring case: "clip.final.MOV" gives video/quicktime, while a
// name without a dot or with an unlisted ending gives nothing.
std::optional<QString> R2Client::typeOf(const QString& path)
{
    static const QList<std::pair<QString, QString>> types{
        {QStringLiteral("png"), QStringLiteral("image/png")},   {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")}, {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},   {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("webm"), QStringLiteral("video/webm")}};
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const QString extension = name.mid(dot + 1).toLower();
    for (const auto& [known, type] : types) {
        if (known == extension)
            return type;
    }
    return std::nullopt;
}

// The call is taken by value, so the coroutine owns its key, body and callbacks while it waits.
// Returns the response body for a 2xx status and throws otherwise.
QCoro::Task<QByteArray> R2Client::request(Call call)
{
    R2Signer::validateKey(call.key);
    HttpRequest request;
    request.method = call.method;
    request.url = m_signer.objectUrl(call.key);
    // The signature is given the method, key, payload hash and current time. The hash must
    // therefore be final before this call, and Content-Type, appended afterwards, is not among the
    // signer's inputs.
    request.headers = m_signer.signedHeaders(call.method, call.key, call.hash, m_clock->now());
    if (!call.type.isEmpty())
        request.headers.append({"Content-Type", call.type.toUtf8()});
    if (call.file)
        request.fileBody = *call.file;
    else
        request.body = std::move(call.bytes);
    request.maximumResponseBytes = responseLimit;
    // Half an hour for a PUT, which may carry a large video, and 30 seconds for the other methods.
    request.timeLimit = call.method == "PUT" ? std::chrono::milliseconds(1800s) : std::chrono::milliseconds(30s);
    request.cancellation = call.cancellation;
    request.sendOnce = true;
    request.uploadProgress = std::move(call.progress);

    // Every value the exchange needs lives in this frame while it is awaited.
    HttpResponse response;
    try {
        QCoro::Task<HttpResponse> sending = m_http->send(std::move(request));
        response = co_await std::move(sending);
    } catch (const HttpError& error) {
        // Cancellation passes through unchanged, so that callers can tell it from a failed
        // connection.
        if (error.kind() == HttpError::Kind::cancelled)
            throw;
        // The file of the body ended or changed on its way out: the bucket never got it whole.
        if (error.kind() == HttpError::Kind::unreadableFile && call.file)
            throw WorkspaceError(mediaChanged);
        throw WorkspaceError(unreachable);
    }
    if (response.status < 200 || response.status > 299)
        throw WorkspaceError(
            QStringLiteral("R2 returned HTTP %1. Check the bucket-scoped key and permissions.").arg(response.status));
    QByteArray body = std::move(response.body);
    co_return body;
}

// Writes a small object under a fresh random key, reads it back, compares it and deletes it, so
// write, read and delete permission are each exercised.
QCoro::Task<void> R2Client::test()
{
    const QString key = R2Signer::keyPrefix + QStringLiteral("connection-check/")
                        + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() + QStringLiteral(".txt");
    const QByteArray hash = R2Signer::sha(checkBody);
    std::optional<QString> failure;
    try {
        QCoro::Task<QByteArray> putting = request(Call("PUT", key, QStringLiteral("text/plain"), hash, checkBody));
        co_await std::move(putting);
        QCoro::Task<QByteArray> reading = request(Call("GET", key));
        const QByteArray back = co_await std::move(reading);
        if (back != checkBody)
            failure = QStringLiteral("R2 returned unexpected connection-test data.");
    } catch (const WorkspaceError& error) {
        // Kept rather than thrown, so that the deletion below still runs. It is tried even after a
        // failed PUT, since the object may have been stored although the answer was lost.
        failure = error.message();
    }
    bool deleted = true;
    try {
        QCoro::Task<QByteArray> deleting = request(Call("DELETE", key));
        co_await std::move(deleting);
    } catch (const WorkspaceError&) {
        deleted = false;
    }
    // An earlier write or read failure takes precedence over a failed deletion, whose message says
    // that reading and writing worked.
    if (failure)
        throw WorkspaceError(*failure);
    if (!deleted)
        throw WorkspaceError(QStringLiteral("R2 read and write worked. Check permission to remove the test object."));
}

QCoro::Task<R2Client::Media> R2Client::upload(QString path, std::optional<QString> expectedHash,
                                              CancellationToken cancellation,
                                              std::function<void(qint64 sent, qint64 total)> progress)
{
    const std::optional<QString> type = typeOf(path);
    if (!type)
        throw WorkspaceError(QStringLiteral("Choose a PNG, JPEG, WebP, MP4, MOV, or WebM."));
    const QString name = QFileInfo(path).fileName();
    // Keeps the dot, which is certain to exist because typeOf found an ending: "Photo.PNG" gives
    // ".png".
    const QString extension = name.mid(name.lastIndexOf(u'.')).toLower();
    const FileState before = fileState(path);
    if (!before.regular)
        throw WorkspaceError(QStringLiteral("Choose a regular media file."));

    // Hashed by streaming the file on a worker thread; the payload hash the PUT is signed with.
    QFuture<DigestResult> hashing = QtConcurrent::run(digestOf, path);
    const DigestResult hashed = co_await hashing;
    if (!hashed.digest)
        throw WorkspaceError(hashed.error);
    const FileDigest digest = *hashed.digest;
    if (digest.size == 0)
        throw WorkspaceError(QStringLiteral("The file is empty."));
    // Without an expected hash, whatever the file holds now is accepted.
    if (expectedHash && *expectedHash != digest.hash)
        throw WorkspaceError(QStringLiteral("The media changed. Attach the finished file and review the post again."));
    // Compares the number of bytes hashed, and the time noted before hashing, with the file as it
    // is now. A file written to while it was being hashed is caught here, before anything is sent.
    verify(path, digest.size, before.modified);

    // Streamed from the file as it goes out, exactly the bytes hashed; a file that ends early stops
    // the PUT unanswered.
    const QString key = mediaPrefix + digest.hash + extension;
    Call put("PUT", key, *type, digest.hash.toLatin1());
    put.file = HttpFileBody{path, 0, digest.size};
    put.cancellation = std::move(cancellation);
    put.progress = std::move(progress);
    QCoro::Task<QByteArray> putting = request(std::move(put));
    co_await std::move(putting);
    // Repeated because the file could change while it was streamed. A mismatch throws even though
    // the PUT has succeeded, so no Media is returned for it.
    verify(path, digest.size, before.modified);
    Media media{key, *type, digest.size, name};
    co_return media;
}

QCoro::Task<R2Client::Media> R2Client::uploadInstagram(QString path, QString hash)
{
    const QString tooLarge = QStringLiteral("Choose a local image up to 20 MB.");
    const FileState state = fileState(path);
    if (!state.regular || state.size < 1 || state.size > instagramSourceLimit)
        throw WorkspaceError(tooLarge);
    const QString unreadable = QStringLiteral("The image changed or could not be read. Review it again.");
    const std::optional<QByteArray> source = readWhole(path, instagramSourceLimit);
    // The image must still be the one the caller's hash was taken from. The decoder below works on
    // these bytes in memory, so later changes to the file have no effect.
    if (!source || R2Signer::sha(*source) != hash.toLatin1())
        throw WorkspaceError(unreadable);

    QBuffer input;
    input.setData(*source);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    // Applies the orientation stored in the image to its pixels, so that the measuring and
    // re-encoding below work on the picture as it is meant to be seen.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        throw WorkspaceError(unreadable);
    // Only shrinks, keeping the proportions: an image twice as wide as the limit comes out at half
    // its width and half its height. Smaller images keep their size.
    if (std::max(image.width(), image.height()) > instagramLongSide)
        image = image.scaled(instagramLongSide, instagramLongSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    QByteArray jpeg;
    QBuffer output(&jpeg);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    if (!writer.canWrite())
        throw WorkspaceError(QStringLiteral("Couldn’t encode the Instagram photo."));
    writer.setQuality(86);
    // JPEG has no transparency, so the image is converted to an opaque format first. A failed
    // write and a result over the size limit give the same message.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32)) || jpeg.size() > instagramJpegLimit)
        throw WorkspaceError(QStringLiteral("Choose a smaller photo."));

    // Taken from the encoded JPEG, not the source file, because these are the bytes the PUT
    // carries and is signed for.
    const QByteArray jpegHash = R2Signer::sha(jpeg);
    const QString key = mediaPrefix + QString::fromLatin1(jpegHash) + QStringLiteral(".jpg");
    // Read before the bytes are moved into the request, after which jpeg can no longer be relied
    // on for its size.
    const qint64 size = jpeg.size();
    QCoro::Task<QByteArray> putting = request(Call("PUT", key, QStringLiteral("image/jpeg"), jpegHash, std::move(jpeg)));
    co_await std::move(putting);
    Media media{key, QStringLiteral("image/jpeg"), size, QStringLiteral("Instagram image.jpg")};
    co_return media;
}

// Completes only on a 2xx answer; a refusal or a failed connection reaches the caller as an
// exception.
QCoro::Task<void> R2Client::remove(QString key)
{
    QCoro::Task<QByteArray> deleting = request(Call("DELETE", key));
    co_await std::move(deleting);
}

// Hands the signer the current time on each call, so a link is made for the moment it is asked
// for.
QUrl R2Client::link(const QString& key) const { return m_signer.link(key, m_clock->now()); }

} // namespace quillmere
