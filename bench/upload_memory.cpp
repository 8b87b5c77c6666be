// Resident memory while a 1 GB file streams out as a request body to a local sink, and while the
// R2 client hashes and puts the same file in the writer's bucket (a sink playing R2), each beside
// the resident memory of the same process idling with a bare window shown just before, in the
// same run. Target: an upload adds less than 64 MB to the idle figure (the file is never held in
// memory).

#include "BenchReport.h"
#include "platform/http/HttpClient.h"
#include "publishing/r2/R2Client.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

using namespace quillmere;

namespace {

constexpr qint64 fileBytes = qint64(1) << 30;

double residentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// A plain HTTP server on 127.0.0.1 that reads each request's body and drops it, then answers 200.
class Sink {
public:
    Sink()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        socklen_t size = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~Sink()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    int port() const { return m_port; }
    qint64 received() const { return m_received; }

private:
    void serve()
    {
        for (;;) {
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            std::string head;
            char buffer[64 * 1024];
            qint64 length = 0;
            qint64 body = 0;
            for (;;) {
                const ssize_t got = ::read(connection, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                if (length == 0 && head.find("\r\n\r\n") == std::string::npos) {
                    head.append(buffer, size_t(got));
                    const size_t end = head.find("\r\n\r\n");
                    if (end == std::string::npos)
                        continue;
                    std::string lower = head.substr(0, end);
                    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
                    const size_t at = lower.find("content-length:");
                    length = at == std::string::npos ? 0 : std::stoll(lower.substr(at + 15));
                    body = qint64(head.size() - end - 4);
                } else {
                    body += got;
                }
                if (body >= length)
                    break;
            }
            m_received += body;
            const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            ::write(connection, answer, sizeof answer - 1);
            ::close(connection);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<qint64> m_received{0};
    std::thread m_thread;
};

void writeOneGigabyte(const QString& path)
{
    // Written in 8 MiB blocks, so making the file costs the bench no memory either.
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(8 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char(i * 131 + i / 4099);
    for (qint64 written = 0; written < fileBytes; written += block.size())
        file.write(block);
}

// The resident memory an upload adds to the idle window: `upload` sends the file to the sink and
// says whether it arrived whole.
void measureUpload(benchmark::State& state, const std::function<bool(std::function<void(qint64, qint64)>)>& upload)
{
    QWidget window;
    window.resize(640, 480);
    window.show();
    for (auto _ : state) {
        // The idle window: the same process with the window shown and nothing else going on.
        double idle = 0;
        test::waitUntil([&] {
            idle = std::max(idle, residentMB());
            return false;
        }, 500);

        double peak = 0;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentMB()); });
        sampler.start(20);
        const auto started = std::chrono::steady_clock::now();
        const bool whole = upload([&peak](qint64, qint64) { peak = std::max(peak, residentMB()); });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        sampler.stop();
        if (!whole)
            state.SkipWithError("the upload did not arrive whole");

        bench::Figure memory;
        memory.name = "memory";
        memory.unit = "MB";
        memory.value = peak - idle;
        memory.reference = "idle bare window (MB resident)";
        memory.referenceValue = idle;
        memory.targetValue = 64;
        memory.details = {{"peak_mb", peak}, {"seconds", seconds}, {"mb_per_second", 1024.0 / seconds}};
        bench::report(state, memory);
        state.SetIterationTime(seconds);
    }
}

void streamOneGigabyte(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("video.mp4"));
    writeOneGigabyte(path);
    Sink sink;
    HttpClient client(ServiceEndpoints::fromJson(
        QStringLiteral(R"({"hosts": {"upload.example.com": "http://127.0.0.1:%1"}})").arg(sink.port()).toUtf8()));
    measureUpload(state, [&](std::function<void(qint64, qint64)> progress) {
        HttpRequest request;
        request.method = "PUT";
        request.url = QUrl(QStringLiteral("https://upload.example.com/video"));
        request.fileBody = HttpFileBody{path};
        request.timeLimit = std::chrono::minutes(10);
        request.uploadProgress = std::move(progress);
        const HttpResponse response = test::await(client.send(request), 10 * 60 * 1000);
        return response.status == 200 && sink.received() == fileBytes;
    });
}

// The same file through R2Client::upload: hashed by streaming, then put streamed from the file.
void putOneGigabyteInR2(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("reel.mp4"));
    writeOneGigabyte(path);
    Sink sink;
    const QString account = QStringLiteral("0123456789abcdef0123456789abcdef");
    HttpClient client(ServiceEndpoints::fromJson(QStringLiteral(R"({"hosts": {"%1.r2.cloudflarestorage.com": "http://127.0.0.1:%2"}})")
                                                     .arg(account)
                                                     .arg(sink.port())
                                                     .toUtf8()));
    const R2Profile profile{{account, QStringLiteral("media-bucket"), QStringLiteral("default")},
                            QStringLiteral("R2KEYID_0123456789"), QStringLiteral("r2/secret+key=0123456789abcdefghijKLMN")};
    R2Client r2(profile, client);
    measureUpload(state, [&](std::function<void(qint64, qint64)> progress) {
        const qint64 before = sink.received();
        const R2Client::Media media = test::await(r2.upload(path, std::nullopt, {}, std::move(progress)), 10 * 60 * 1000);
        return media.size == fileBytes && sink.received() - before == fileBytes;
    });
}

} // namespace

BENCHMARK(streamOneGigabyte)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(putOneGigabyteInR2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, "memory: the upload adds under 64 MB to the idle window");
}
