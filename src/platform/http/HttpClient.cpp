#include "platform/http/HttpClient.h"

#include "base/Logging.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <brotli/decode.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace quillmere {

namespace {

// The authorities an endpoints file names for its loopback fakes ("loopbackAuthorities": PEM text).
// Every target of such a file is a loopback address (the file is refused otherwise), so they vouch
// only for servers on this computer.
QList<QSslCertificate> loopbackAuthorities(const ServiceEndpoints& endpoints)
{
    const QJsonValue pem = endpoints.settings().value(QLatin1String("loopbackAuthorities"));
    return pem.isString() ? QSslCertificate::fromData(pem.toString().toLatin1(), QSsl::Pem) : QList<QSslCertificate>();
}

// Keeps nothing: no cookie of one exchange is ever sent with another.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// No cookies, no redirect followed, no host remembered as HTTPS-only: every request says all it means.
void configure(QNetworkAccessManager& manager)
{
    manager.setCookieJar(new NoCookies(&manager));
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager.setStrictTransportSecurityEnabled(false);
}

enum class Cut { none, tooLarge, timedOut, idle, cancelled, unreadable, fileChanged };

// Offered on every request: the answer's encoding is undone here, under the size cap, never by
// Qt (whose own decoding delivers a body cut at the cap as if it were whole).
constexpr const char* acceptedEncodings = "gzip, deflate, br";

// Undoes an answer's Content-Encoding as its bytes arrive. It never makes more than the cap and
// one byte: past that the answer is too large, however small it was on the wire.
// A request body that can be read once and never rewound. Qt's HTTP stack sends a request again
// on a new connection when the one it used closes before the answer; it can only do so after
// rewinding the body, so with this one it fails the request instead.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_read + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maximum) override
    {
        const qint64 count = std::min(maximum, qint64(m_bytes.size()) - m_read);
        if (count <= 0)
            return m_read >= m_bytes.size() ? -1 : 0;
        std::memcpy(data, m_bytes.constData() + m_read, size_t(count));
        m_read += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_read = 0;
};

// A request body read from part of an open file as it goes out, never whole in memory, and like
// OneShotBody never rewound. Each read takes the next bytes at their own place in the file, so
// nothing else moves it; a file that ends before the part does reports it through `cutShort`.
class FileSlice final : public QIODevice {
public:
    FileSlice(int fd, qint64 offset, qint64 length)
        : m_fd(fd)
        , m_offset(offset)
        , m_length(length)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~FileSlice() override { ::close(m_fd); }
    FileSlice(const FileSlice&) = delete;
    FileSlice& operator=(const FileSlice&) = delete;

    qint64 total() const { return m_length; }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool atEnd() const override { return m_read >= total(); }
    qint64 bytesAvailable() const override { return total() - m_read + QIODevice::bytesAvailable(); }

    std::function<void()> cutShort;

protected:
    qint64 readData(char* data, qint64 maximum) override
    {
        if (m_read >= m_length)
            return -1;
        const qint64 wanted = std::min(maximum, m_length - m_read);
        if (wanted <= 0)
            return 0;
        ssize_t count = -1;
        do {
            count = ::pread(m_fd, data, size_t(wanted), off_t(m_offset + m_read));
        } while (count < 0 && errno == EINTR);
        if (count <= 0) {
            if (cutShort)
                cutShort();
            return -1;
        }
        m_read += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int m_fd;
    qint64 m_offset;
    qint64 m_length;
    qint64 m_read = 0;
};

// The part of the file a file body names, opened for reading without following a link, or the
// sentence that says why it cannot be sent.
struct OpenedSlice {
    int fd = -1;
    qint64 length = 0;
    QString problem;
};

OpenedSlice openSlice(const HttpFileBody& part)
{
    OpenedSlice opened;
    const QString name = QFileInfo(part.path).fileName();
    // Without O_NONBLOCK, opening a named pipe would wait for a writer.
    const int fd = ::open(QFile::encodeName(part.path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        opened.problem = errno == ELOOP ? QStringLiteral("“%1” is a link; only a plain file can be sent.").arg(name)
                                        : QStringLiteral("The file “%1” could not be opened.").arg(name);
        return opened;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        opened.problem = QStringLiteral("“%1” is not a plain file; only a plain file can be sent.").arg(name);
        return opened;
    }
    const qint64 size = status.st_size;
    const qint64 length = part.length < 0 ? size - part.offset : part.length;
    if (part.offset < 0 || part.length < -1 || part.offset > size || length > size - part.offset) {
        ::close(fd);
        opened.problem = QStringLiteral("The file “%1” is shorter than the part to be sent.").arg(name);
        return opened;
    }
    opened.fd = fd;
    opened.length = length;
    return opened;
}

class BodyDecoder {
public:
    enum class Step { more, tooLarge, unreadable };

    BodyDecoder() = default;
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;
    ~BodyDecoder()
    {
        if (m_zlibOpen)
            inflateEnd(&m_zlib);
        if (m_brotli)
            BrotliDecoderDestroyInstance(m_brotli);
    }

    // False for an encoding this program does not read.
    bool begin(const QByteArray& contentEncoding)
    {
        const QByteArray encoding = contentEncoding.trimmed().toLower();
        if (encoding.isEmpty() || encoding == "identity")
            m_kind = Kind::identity;
        else if (encoding == "gzip" || encoding == "x-gzip")
            m_kind = Kind::gzip;
        else if (encoding == "deflate")
            m_kind = Kind::deflate;
        else if (encoding == "br")
            m_kind = Kind::brotli;
        else
            return false;
        return true;
    }

    // Adds the decoded form of `bytes` to `body`.
    Step feed(const QByteArray& bytes, QByteArray& body, qint64 cap)
    {
        if (bytes.isEmpty())
            return Step::more;
        m_sawInput = true;
        m_wireBytes += bytes.size();
        Step step = Step::unreadable;
        switch (m_kind) {
        case Kind::identity:
            body += bytes.left(cap + 1 - body.size());
            return body.size() > cap ? Step::tooLarge : Step::more;
        case Kind::gzip:
        case Kind::deflate:
            step = inflateMore(bytes, body, cap);
            break;
        case Kind::brotli:
            step = decodeBrotli(bytes, body, cap);
            break;
        }
        return step == Step::more && looksLikeABomb(body.size()) ? Step::unreadable : step;
    }

    // True when what arrived was a whole encoded body (or nothing at all).
    bool complete() const { return m_kind == Kind::identity || !m_sawInput || m_ended; }

private:
    enum class Kind { identity, gzip, deflate, brotli };

    // A large body that grew from far fewer bytes on the wire is refused, whatever the cap: no
    // service answers with text that repetitive, and the same rule held when Qt decoded answers.
    bool looksLikeABomb(qint64 decoded) const
    {
        constexpr qint64 checkedFrom = 10 * 1024 * 1024;
        if (decoded < checkedFrom)
            return false;
        const qint64 ratio = m_kind == Kind::brotli ? 100 : 40;
        return decoded > ratio * m_wireBytes;
    }

    Step inflateMore(const QByteArray& bytes, QByteArray& body, qint64 cap)
    {
        if (m_ended)
            return Step::unreadable;
        if (!m_zlibOpen) {
            // gzip, or for deflate the zlib wrapper (its header is a multiple of 31) or a bare stream.
            int window = 15 + 16;
            if (m_kind == Kind::deflate) {
                const auto b0 = quint8(bytes[0]);
                const bool wrapped = bytes.size() >= 2 && (b0 & 0x0f) == 8 && ((b0 << 8) | quint8(bytes[1])) % 31 == 0;
                window = wrapped ? 15 : -15;
            }
            if (inflateInit2(&m_zlib, window) != Z_OK)
                return Step::unreadable;
            m_zlibOpen = true;
        }
        m_zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
        m_zlib.avail_in = uInt(bytes.size());
        char chunk[64 * 1024];
        // Output zlib still holds after the input is used up fills the chunk: a full chunk asks
        // for another round even with no input left.
        bool full = true;
        while ((m_zlib.avail_in > 0 || full) && !m_ended) {
            m_zlib.next_out = reinterpret_cast<Bytef*>(chunk);
            m_zlib.avail_out = sizeof chunk;
            const int result = inflate(&m_zlib, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return Step::unreadable;
            body.append(chunk, qsizetype(sizeof chunk - m_zlib.avail_out));
            if (body.size() > cap)
                return Step::tooLarge;
            m_ended = result == Z_STREAM_END;
            full = m_zlib.avail_out == 0;
            if (result == Z_BUF_ERROR && !full)
                break;
        }
        // Bytes after the end of the stream belong to no answer.
        return m_ended && m_zlib.avail_in > 0 ? Step::unreadable : Step::more;
    }

    Step decodeBrotli(const QByteArray& bytes, QByteArray& body, qint64 cap)
    {
        if (m_ended)
            return Step::unreadable;
        if (!m_brotli && !(m_brotli = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)))
            return Step::unreadable;
        size_t inLeft = size_t(bytes.size());
        const auto* in = reinterpret_cast<const uint8_t*>(bytes.constData());
        for (;;) {
            uint8_t chunk[64 * 1024];
            size_t outLeft = sizeof chunk;
            uint8_t* out = chunk;
            const BrotliDecoderResult result = BrotliDecoderDecompressStream(m_brotli, &inLeft, &in, &outLeft, &out, nullptr);
            body.append(reinterpret_cast<const char*>(chunk), qsizetype(sizeof chunk - outLeft));
            if (body.size() > cap)
                return Step::tooLarge;
            if (result == BROTLI_DECODER_RESULT_ERROR)
                return Step::unreadable;
            if (result == BROTLI_DECODER_RESULT_SUCCESS) {
                m_ended = true;
                return inLeft > 0 ? Step::unreadable : Step::more;
            }
            if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
                return Step::more;
        }
    }

    Kind m_kind = Kind::identity;
    bool m_sawInput = false;
    bool m_ended = false;
    qint64 m_wireBytes = 0;
    z_stream m_zlib{};
    bool m_zlibOpen = false;
    BrotliDecoderState* m_brotli = nullptr;
};

// Errors Qt derives from an HTTP status: the answer arrived, so it is a response. Qt files 400 and
// 418 under protocol errors and 407 under proxy errors, outside the content and server ranges.
bool isStatusError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code >= 200 && code < 300) || (code >= 400 && code < 500)
        || error == QNetworkReply::ProtocolInvalidOperationError || error == QNetworkReply::ProxyAuthenticationRequiredError;
}

} // namespace

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpClient::HttpClient(ServiceEndpoints endpoints, QObject* parent)
    : QObject(parent)
    , m_endpoints(std::move(endpoints))
{
    configure(m_manager);
}

HttpClient::~HttpClient() = default;

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    const QUrl address = request.url;
    const QString host = address.host();
    const bool web = address.scheme() == QLatin1String("https") || address.scheme() == QLatin1String("http");
    if (!address.isValid() || !web || host.isEmpty())
        throw HttpError(HttpError::Kind::invalidAddress, QStringLiteral("A request was made to an address that is not a web address."));
    if (request.cancellation.isCancelled())
        throw HttpError(HttpError::Kind::cancelled, QStringLiteral("The request to %1 was cancelled.").arg(host));

    QNetworkRequest wire(address);
    for (const auto& [name, value] : request.headers)
        wire.setRawHeader(name, value);
    // Set here, it also keeps Qt from decoding the answer itself.
    if (!wire.hasRawHeader("Accept-Encoding"))
        wire.setRawHeader("Accept-Encoding", acceptedEncodings);
    const std::optional<QUrl> target = m_endpoints.targetFor(host);
    const bool routedLocally = target.has_value();
    if (target) {
        // The connection goes to the loopback target; the Host header, the certificate name
        // and the caller still see the real address.
        QUrl routed = address;
        routed.setScheme(target->scheme());
        routed.setHost(target->host());
        routed.setPort(target->port(target->scheme() == QLatin1String("https") ? 443 : 80));
        wire.setUrl(routed);
        QByteArray hostHeader = address.host(QUrl::FullyEncoded).toLatin1();
        if (address.port() != -1)
            hostHeader += ':' + QByteArray::number(address.port());
        wire.setRawHeader("Host", hostHeader);
        wire.setPeerVerifyName(host);
        wire.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    }
    wire.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    wire.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    wire.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    wire.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    wire.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A host the endpoints file maps goes to a loopback fake, whose certificate may come from the
    // file's own test authority; no other connection trusts it.
    QList<QSslCertificate> authorities = m_extraAuthorities;
    if (routedLocally)
        authorities += loopbackAuthorities(m_endpoints);
    if (!authorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(authorities);
        wire.setSslConfiguration(tls);
    }

    // A request that must not go out twice has a connection of its own: HTTP/1.1 on a manager made
    // for it alone, closed after the answer. A connection another exchange left open may have been
    // dropped by the server meanwhile, and an HTTP/2 stream shares its connection with others;
    // neither may stand between a post and its one answer.
    // Deleted later with its reply: the frame may end inside the reply's own signal.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> ownManager;
    QNetworkAccessManager* manager = &m_manager;
    if (request.sendOnce || request.fileBody) {
        ownManager.reset(new QNetworkAccessManager);
        configure(*ownManager);
        manager = ownManager.get();
        wire.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        wire.setRawHeader("Connection", "close");
    }
    QNetworkReply* reply = nullptr;
    FileSlice* slice = nullptr;
    qint64 bodySize = request.body.size();
    if (request.fileBody) {
        const OpenedSlice opened = openSlice(*request.fileBody);
        if (opened.fd < 0)
            throw HttpError(HttpError::Kind::unreadableFile, opened.problem);
        // Read as it goes out, with its length given so Qt neither buffers a copy nor rewinds it.
        slice = new FileSlice(opened.fd, request.fileBody->offset, opened.length);
        bodySize = slice->total();
        wire.setHeader(QNetworkRequest::ContentLengthHeader, bodySize);
        wire.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        reply = manager->sendCustomRequest(wire, request.method, slice);
        slice->setParent(reply);
    } else if (request.sendOnce) {
        // Streamed from a body that cannot be rewound, with its length given, so Qt neither
        // buffers a copy of it nor sends it again.
        auto* once = new OneShotBody(request.body);
        wire.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
        wire.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        reply = manager->sendCustomRequest(wire, request.method, once);
        once->setParent(reply);
    } else {
        reply = manager->sendCustomRequest(wire, request.method, request.body);
    }
    Cut cut = Cut::none;
    QByteArray body;
    const qint64 cap = request.maximumResponseBytes;
    // Aborting finishes the reply inside its own signal, so it is deleted later, and every
    // connection to this frame's locals ends with the frame.
    QMetaObject::Connection onCancel;
    const auto release = qScopeGuard([&] {
        if (slice)
            slice->cutShort = nullptr;
        QObject::disconnect(onCancel);
        reply->disconnect();
        reply->deleteLater();
    });
    const auto stop = [&cut, reply](Cut why) {
        if (cut != Cut::none || reply->isFinished())
            return;
        cut = why;
        reply->abort();
    };
    // Every sign of progress restarts the idle limit.
    QTimer idle;
    idle.setSingleShot(true);
    idle.setTimerType(Qt::PreciseTimer);
    QObject::connect(&idle, &QTimer::timeout, reply, [&] { stop(Cut::idle); });
    const auto moved = [&idle, limit = request.idleLimit] {
        if (limit.count() > 0)
            idle.start(limit);
    };
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, moved);
    if (request.uploadProgress) {
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [&request, bodySize](qint64 sent, qint64 total) {
            // The size is known here; Qt's own total may not be yet, and it reports an empty step
            // once the upload is over.
            if (total > 0 || bodySize == 0)
                request.uploadProgress(std::min(sent, bodySize), bodySize);
        });
    }
    // A file that ends before its part went out: the request cannot complete, so it stops at once
    // (from the event loop, never inside Qt's read of the body).
    QTimer fileCut;
    fileCut.setSingleShot(true);
    QObject::connect(&fileCut, &QTimer::timeout, reply, [&] { stop(Cut::fileChanged); });
    if (slice)
        slice->cutShort = [&fileCut] { fileCut.start(0); };
    // The bytes on the wire count against the cap too, and so does what they decode to.
    BodyDecoder decoder;
    bool decoding = false;
    qint64 received = 0;
    const auto take = [&] {
        if (cut != Cut::none)
            return;
        // Once the reply has finished there is nothing left to abort.
        const auto refuse = [&](Cut why) {
            if (reply->isFinished())
                cut = why;
            else
                stop(why);
        };
        if (!decoding) {
            decoding = true;
            if (!decoder.begin(reply->rawHeader("Content-Encoding"))) {
                refuse(Cut::unreadable);
                return;
            }
        }
        const QByteArray bytes = reply->read(cap + 1 - received);
        received += bytes.size();
        const BodyDecoder::Step step = decoder.feed(bytes, body, cap);
        if (received > cap || step == BodyDecoder::Step::tooLarge)
            refuse(Cut::tooLarge);
        else if (step == BodyDecoder::Step::unreadable)
            refuse(Cut::unreadable);
    };
    bool declaredTooLarge = false;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&, reply] {
        moved();
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > cap) {
            declaredTooLarge = true;
            stop(Cut::tooLarge);
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        moved();
        take();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] { stop(Cut::timedOut); });
    if (request.timeLimit.count() > 0)
        deadline.start(request.timeLimit);
    moved();
    onCancel = request.cancellation.onCancelled(reply, [&] { stop(Cut::cancelled); });

    co_await reply;
    deadline.stop();
    idle.stop();
    if (cut == Cut::none && fileCut.isActive())
        cut = Cut::fileChanged;
    fileCut.stop();
    if (cut == Cut::none) {
        take();
    }
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    qCDebug(logPlatformHttp) << request.method << host << "status" << status.toInt() << "error" << int(error);
    switch (cut) {
    case Cut::tooLarge:
        throw HttpError(HttpError::Kind::tooLarge, QStringLiteral("The answer from %1 was larger than %2 bytes.").arg(host).arg(cap),
                        status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt, declaredTooLarge);
    case Cut::timedOut:
        throw HttpError(HttpError::Kind::timedOut, QStringLiteral("%1 did not answer within %2 seconds.")
                                                       .arg(host)
                                                       .arg(double(request.timeLimit.count()) / 1000.0));
    case Cut::idle:
        throw HttpError(HttpError::Kind::timedOut, QStringLiteral("%1 sent nothing for %2 seconds.")
                                                       .arg(host)
                                                       .arg(double(request.idleLimit.count()) / 1000.0));
    case Cut::cancelled:
        throw HttpError(HttpError::Kind::cancelled, QStringLiteral("The request to %1 was cancelled.").arg(host));
    case Cut::unreadable:
        // An encoding this program does not read, or a broken one: the reply was aborted for it.
        throw HttpError(HttpError::Kind::unreachable, QStringLiteral("The answer from %1 could not be read.").arg(host));
    case Cut::fileChanged:
        throw HttpError(HttpError::Kind::unreadableFile,
                        QStringLiteral("The file “%1” changed while it was being sent to %2.")
                            .arg(QFileInfo(request.fileBody->path).fileName(), host));
    case Cut::none:
        break;
    }
    if (!status.isValid() || (error != QNetworkReply::NoError && !isStatusError(error)))
        throw HttpError(HttpError::Kind::unreachable, QStringLiteral("%1 could not be reached.").arg(host));
    // An encoded body that stopped short of its end.
    if (!decoder.complete())
        throw HttpError(HttpError::Kind::unreachable, QStringLiteral("The answer from %1 could not be read.").arg(host));
    // A success whose body Qt could not deliver (a failed or refused decompression) has lost its answer.
    if (error != QNetworkReply::NoError && status.toInt() >= 200 && status.toInt() < 300)
        throw HttpError(HttpError::Kind::unreachable, QStringLiteral("The answer from %1 could not be read.").arg(host));

    HttpResponse response;
    response.status = status.toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = std::move(body);
    response.url = address;
    co_return response;
}

} // namespace quillmere
