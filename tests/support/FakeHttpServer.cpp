#include "support/FakeHttpServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quillmere::test {

namespace {

// A test authority and a server certificate for `names`, written as PEM files into `folder`.
struct Issued {
    // The certificate a client has to trust. The authority's private key is never written out and
    // is gone once issue() returns.
    QString authority;
    QString certificate;
    QString key;
};

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// Elliptic-curve keys are quick to generate, which helps because issue() makes two for a TLS
// server.
Key newKey() { return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free); }

// Adds one extension given in OpenSSL's configuration syntax. The context supplies the issuer and
// subject, from which values such as "hash" and "keyid" are computed; the certificate's public key
// must therefore be set beforehand.
void addExtension(X509* certificate, X509* issuer, int nid, const QByteArray& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    if (!extension)
        throw std::runtime_error("a test certificate extension was refused");
    // X509_add_ext stores its own copy, so the original is freed here. The -1 appends it at the
    // end.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Returns a certificate that is still unsigned and has no issuer; issue() adds both.
Certificate newCertificate(EVP_PKEY* key, const char* commonName, long serial)
{
    Certificate certificate(X509_new(), &X509_free);
    // Versions count from zero, so 2 means X.509 v3, the version that permits extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from an hour ago until a day from now; the hour back tolerates small clock
    // differences.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    X509_set_pubkey(certificate.get(), key);
    // This is the certificate's own name object, not a copy, so the entry added below lands in the
    // certificate.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return certificate;
}

// The callback returns 1 on success, as OpenSSL's PEM writers do.
void writePem(const QString& path, const std::function<int(FILE*)>& write)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!file || write(file) != 1)
        throw std::runtime_error("a test certificate could not be written");
    std::fclose(file);
}

// Builds a chain of two: an authority that signs itself, and a server certificate signed by the
// authority. Names and extensions must be complete before X509_sign, since the signature covers
// them and a later change would invalidate it.
Issued issue(const QString& folder, const QStringList& names)
{
    Key authorityKey = newKey();
    Certificate authority = newCertificate(authorityKey.get(), "Quillmere Test Authority", 1);
    X509_set_issuer_name(authority.get(), X509_get_subject_name(authority.get()));
    addExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must exist before the server certificate is built: its "keyid" extension copies this
    // identifier from the authority.
    addExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
    X509_sign(authority.get(), authorityKey.get(), EVP_sha256());

    Key serverKey = newKey();
    Certificate server = newCertificate(serverKey.get(), "Quillmere Test Server", 2);
    // Verification finds the issuer by name, so this has to equal the authority's subject exactly.
    X509_set_issuer_name(server.get(), X509_get_subject_name(authority.get()));
    QStringList alternatives{QStringLiteral("IP:127.0.0.1")};
    for (const QString& name : names)
        alternatives << QStringLiteral("DNS:") + name;
    addExtension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), authority.get(), NID_subject_alt_name, alternatives.join(QLatin1Char(',')).toLatin1());
    addExtension(server.get(), authority.get(), NID_authority_key_identifier, "keyid");
    // Signed with the authority's key, not the server's own.
    X509_sign(server.get(), authorityKey.get(), EVP_sha256());

    const Issued issued{folder + QStringLiteral("/authority.pem"), folder + QStringLiteral("/server.pem"),
                        folder + QStringLiteral("/server.key")};
    writePem(issued.authority, [&](FILE* f) { return PEM_write_X509(f, authority.get()); });
    writePem(issued.certificate, [&](FILE* f) { return PEM_write_X509(f, server.get()); });
    // No cipher and no passphrase: the key is stored unencrypted, so the server can load it
    // without asking.
    writePem(issued.key, [&](FILE* f) {
        return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return issued;
}

// Passes the size along, so a body containing zero bytes is not cut short.
QByteArray bytes(const std::string& text) { return QByteArray(text.data(), qsizetype(text.size())); }

int portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    // Other socket families have no port; -1 can't equal a real one, so they never match in
    // connectionSocket.
    return -1;
}

// The server's end of the connection from the client's `remotePort` to `localPort`: the handler
// runs on that connection's thread, so the descriptor stays open while it is looked for.
int connectionSocket(int localPort, int remotePort)
{
    // Linux lists a process's open descriptors here.
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return -1;
    int found = -1;
    while (const dirent* entry = ::readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        // Skips the standard streams, the listing's own descriptor, and "." and "..", which atoi
        // turns into 0.
        if (fd <= 2 || fd == ::dirfd(folder))
            continue;
        sockaddr_storage local{}, peer{};
        // Both calls overwrite the sizes, so they are set afresh for each descriptor.
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        // Client and server may share this process, so both ends can appear. With server port
        // 40000 and client port 50000, the server's end is local 40000, peer 50000, and the
        // client's is the reverse. Files fail getsockname, and the listening socket fails
        // getpeername.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0
            && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 && portOf(local) == localPort
            && portOf(peer) == remotePort) {
            found = fd;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    // serve() stores names in lower case, so lowering the wanted name makes the lookup ignore
    // case. The first match wins.
    const QByteArray lower = name.toLower();
    for (const auto& [key, value] : headers) {
        if (key == lower)
            return value;
    }
    return {};
}

// Tells a missing header from an empty one, which header() reports alike.
bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    const QByteArray lower = name.toLower();
    for (const auto& header : headers) {
        if (header.first == lower)
            return true;
    }
    return false;
}

// Held through a pointer, so the reference captured by the server's handlers and thread keeps a
// fixed address. The mutex guards stopped, routes, fallback, faults and requests; port, tls and
// issued are set before the thread starts and only read afterwards.
struct FakeHttpServer::State {
    // Holds the PEM files and is deleted together with the state.
    QTemporaryDir folder;
    Issued issued;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool tls = false;

    mutable std::mutex mutex;
    // Cuts short handlers that are waiting out a delay or withholding an answer.
    std::condition_variable stopping;
    bool stopped = false;
    std::map<std::pair<QByteArray, QString>, Handler> routes;
    Handler fallback;
    // The number is how many more requests the fault still applies to.
    std::map<std::pair<QByteArray, QString>, std::pair<Fault, int>> faults;
    std::vector<RecordedRequest> requests;

    // Runs on the HTTP library's worker threads, so several calls may overlap.
    void serve(const httplib::Request& in, httplib::Response& out)
    {
        RecordedRequest request;
        request.method = bytes(in.method);
        request.path = QString::fromStdString(in.path);
        for (const auto& [name, value] : in.params)
            request.query.addQueryItem(QString::fromStdString(name), QString::fromStdString(value));
        for (const auto& [name, value] : in.headers)
            request.headers.append({bytes(name).toLower(), bytes(value)});
        request.body = bytes(in.body);
        request.remotePort = in.remote_port;
        request.arrived = std::chrono::steady_clock::now();
        for (const auto& [name, field] : in.files)
            request.form.insert(QString::fromStdString(name), bytes(field.content));
        // Copied under the lock but called outside it, so a handler may itself call on() or
        // requests(). The mutex is not recursive, and holding it here would deadlock.
        Handler handler;
        {
            std::lock_guard lock(mutex);
            // Recorded before any answer is chosen, so requests that fail or find no route count
            // too.
            requests.push_back(request);
            const auto route = routes.find({request.method, request.path});
            if (route != routes.end())
                handler = route->second;
            else
                handler = fallback;
        }
        FakeResponse response;
        if (handler) {
            response = handler(request);
        } else {
            response.status = 404;
            response.body = R"({"error":"no such route"})";
        }
        {
            std::lock_guard lock(mutex);
            // Looked up after the handler has run, so its side effects happen even when the client
            // sees a failure. With a count of 2, the first two requests fail and the third gets
            // the normal answer.
            const auto injected = faults.find({request.method, request.path});
            if (injected != faults.end() && injected->second.second > 0) {
                response.fault = injected->second.first;
                --injected->second.second;
            }
        }
        switch (response.fault) {
        case Fault::none:
            break;
        case Fault::serverError:
            // Starts from a fresh response, dropping the handler's headers, body and delay.
            response = FakeResponse();
            response.status = 503;
            response.body = R"({"error":{"code":"unavailable"}})";
            break;
        case Fault::noAnswer:
        case Fault::dropConnection: {
            const int fd = connectionSocket(port, in.remote_port);
            if (response.fault == Fault::noAnswer) {
                // Until the client closes its end, or the server stops.
                std::unique_lock lock(mutex);
                while (!stopped) {
                    // A timeout of 0 merely asks whether the client has hung up; the waiting is
                    // done below. With no descriptor to watch, the loop ends at once.
                    pollfd watch{fd, POLLRDHUP, 0};
                    if (fd < 0 || (::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR))))
                        break;
                    // Releases the mutex while waiting, so other requests and the destructor can
                    // go on; the client's side is checked again every 20 ms.
                    stopping.wait_for(lock, std::chrono::milliseconds(20));
                }
            }
            // Shut down but not closed, because the HTTP library still owns the descriptor and
            // will close it.
            if (fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
            out.status = 500;
            return;
        }
        }
        if (response.delay.count() > 0) {
            std::unique_lock lock(mutex);
            // The predicate ignores spurious wakeups and also returns at once if the server has
            // already stopped.
            stopping.wait_for(lock, response.delay, [this] { return stopped; });
        }
        out.status = response.status;
        for (const auto& [name, value] : response.headers)
            out.set_header(name.toStdString(), value.toStdString());
        const std::string type = response.contentType.toStdString();
        if (response.chunked) {
            const std::string body = response.body.toStdString();
            // The library calls this after serve() has returned, so the body is captured by value.
            // A body of 600 bytes goes out as 256, 256 and 88.
            out.set_chunked_content_provider(type, [body](size_t offset, httplib::DataSink& sink) {
                // A few bytes a chunk, so the client reads the body in pieces.
                const size_t piece = std::min<size_t>(256, body.size() - offset);
                if (piece > 0)
                    sink.write(body.data() + offset, piece);
                // Also true on the first call for an empty body, which then ends without a chunk.
                if (offset + piece >= body.size())
                    sink.done();
                return true;
            });
        } else {
            // Straight from the answer's bytes: a copy more of a large body costs a busy machine seconds.
            out.set_content(response.body.constData(), size_t(response.body.size()), type);
        }
    }
};

FakeHttpServer::FakeHttpServer()
    : FakeHttpServer(Options{})
{
}

FakeHttpServer::FakeHttpServer(Options options)
    : m_state(std::make_unique<State>())
{
    State& state = *m_state;
    state.tls = options.tls;
    if (options.tls) {
        state.issued = issue(state.folder.path(), options.names);
        state.server = std::make_unique<httplib::SSLServer>(QFile::encodeName(state.issued.certificate).constData(),
                                                            QFile::encodeName(state.issued.key).constData());
    } else {
        state.server = std::make_unique<httplib::Server>();
    }
    // With TLS this also catches a certificate or key that could not be loaded.
    if (!state.server->is_valid())
        throw std::runtime_error("the fake HTTP server could not be set up");
    const auto handler = [&state](const httplib::Request& in, httplib::Response& out) { state.serve(in, out); };
    // The library keeps separate routes for each method, so the catch-all is registered for each
    // one and serve() does the real matching.
    state.server->Get(".*", handler);
    state.server->Post(".*", handler);
    state.server->Put(".*", handler);
    state.server->Patch(".*", handler);
    state.server->Delete(".*", handler);
    state.server->Options(".*", handler);
    // Bound before the thread starts, so the port is known once the constructor returns.
    state.port = state.server->bind_to_any_port("127.0.0.1");
    if (state.port <= 0)
        throw std::runtime_error("the fake HTTP server found no free port");
    state.thread = std::thread([&state] { state.server->listen_after_bind(); });
    // stop() does nothing before the loop runs, so a server dropped at once would never end.
    for (int waited = 0; !state.server->is_running() && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters: waiting handlers are released first, because the listening loop waits for its
// workers before it ends, and join() waits for that loop.
FakeHttpServer::~FakeHttpServer()
{
    {
        std::lock_guard lock(m_state->mutex);
        // Set under the lock, so a handler can't check the flag and then miss the notification.
        m_state->stopped = true;
    }
    m_state->stopping.notify_all();
    m_state->server->stop();
    m_state->thread.join();
}

int FakeHttpServer::port() const { return m_state->port; }

QString FakeHttpServer::target() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_state->tls ? QLatin1String("https") : QLatin1String("http")).arg(m_state->port);
}

QList<QSslCertificate> FakeHttpServer::authority() const
{
    if (!m_state->tls)
        return {};
    // Just the authority, which a client needs to add to its trusted certificates; the list is
    // empty without TLS.
    return QSslCertificate::fromPath(m_state->issued.authority);
}

// May be called while the server runs; the path is matched exactly, without the query, and a
// second handler for the same pair replaces the first.
void FakeHttpServer::on(const QByteArray& method, const QString& path, Handler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->routes[{method, path}] = std::move(handler);
}

void FakeHttpServer::otherwise(Handler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->fallback = std::move(handler);
}

// The fixture is read now and not at the request, so a missing file fails in the calling test.
void FakeHttpServer::answerWithFixture(const QByteArray& method, const QString& path, const QString& fixture, int status)
{
    QFile file(QDir(qEnvironmentVariable("QUILLMERE_TEST_DATA")).filePath(fixture));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("a fixture answer is missing: " + fixture.toStdString());
    const QByteArray body = file.readAll();
    on(method, path, [body, status](const RecordedRequest&) {
        FakeResponse response;
        response.status = status;
        response.body = body;
        return response;
    });
}

void FakeHttpServer::failNext(const QByteArray& method, const QString& path, Fault fault, int times)
{
    std::lock_guard lock(m_state->mutex);
    // Replaces any count still left for this route instead of adding to it; 0 turns the fault off.
    m_state->faults[{method, path}] = {fault, times};
}

std::vector<RecordedRequest> FakeHttpServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    // Returns a copy, so the caller can inspect it while further requests arrive.
    return m_state->requests;
}

QString FakeHttpServer::writeEndpointsFile(const QString& folder, const QStringList& hosts, const QJsonObject& settings) const
{
    QJsonObject map;
    for (const QString& host : hosts)
        map.insert(host, target());
    const QJsonObject document{{QStringLiteral("hosts"), map}, {QStringLiteral("settings"), settings}};
    // The port in the name keeps servers that share a folder from overwriting each other's file.
    const QString path = QDir(folder).filePath(QStringLiteral("endpoints-%1.json").arg(m_state->port));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("the endpoints file could not be written");
    file.write(QJsonDocument(document).toJson());
    return path;
}

EndpointsEnvironment::EndpointsEnvironment(const QString& file)
    : m_previous(qgetenv("QUILLMERE_ENDPOINTS"))
    , m_hadPrevious(qEnvironmentVariableIsSet("QUILLMERE_ENDPOINTS"))
{
    qputenv("QUILLMERE_ENDPOINTS", QFile::encodeName(file));
}

// The variable belongs to the whole process, so nested instances must end in reverse order to
// restore the first value.
EndpointsEnvironment::~EndpointsEnvironment()
{
    if (m_hadPrevious)
        qputenv("QUILLMERE_ENDPOINTS", m_previous);
    else
        qunsetenv("QUILLMERE_ENDPOINTS");
}

} // namespace quillmere::test
