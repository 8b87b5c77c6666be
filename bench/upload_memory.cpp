// Resident memory while a 1 GB file streams out as a request body to a local sink, while the
// R2 client hashes and puts the same file in the writer's bucket (a sink playing R2), and while
// the native video uploads send a 500 MB video to X (3 MiB segments in Base64) and a 1 GB video to
// LinkedIn (8 MiB parts) through sinks playing each service, each beside the resident memory of
// the same process idling with a bare window shown just before, in the same run. Target: an upload
// adds less than 64 MB to the idle figure (the file is never held in memory). Every sink drops
// the bytes it receives, so its own memory stays out of the figure.

#include "BenchReport.h"
#include "platform/http/HttpClient.h"
#include "platform/jobs/JobClock.h"
#include "publishing/PostVideoUpload.h"
#include "publishing/r2/R2Client.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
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

// A plain HTTP server on 127.0.0.1 that reads each request's body and drops it, then answers
// with what `answer` makes of the request's head and the body's size (200 and nothing by default).
// `answer` runs on the sink's own thread.
class Sink {
public:
    using Answer = std::function<std::string(const std::string& head, qint64 body)>;

    explicit Sink(Answer answer = {})
        : m_answer(std::move(answer))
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
            const std::string answer =
                m_answer ? m_answer(head, body) : "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            for (size_t sent = 0; sent < answer.size();) {
                const ssize_t wrote = ::write(connection, answer.data() + sent, answer.size() - sent);
                if (wrote <= 0)
                    break;
                sent += size_t(wrote);
            }
            ::close(connection);
        }
    }

    Answer m_answer;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<qint64> m_received{0};
    std::thread m_thread;
};

// An answer of the sink: the status line, any further header lines, and a body.
std::string answer(const std::string& status, const std::string& body, const std::string& headers = {})
{
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Type: application/json\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The method and path of a request's head ("POST /2/media/upload/1/append HTTP/1.1 ...").
std::pair<std::string, std::string> requestLine(const std::string& head)
{
    const size_t space = head.find(' ');
    const size_t end = head.find(' ', space + 1);
    return {head.substr(0, space), head.substr(space + 1, end - space - 1)};
}

// Writes `size` patterned bytes in 8 MiB blocks, so making the file costs the bench no memory
// either, and returns their SHA-256 in hex, hashed as they are written.
QString writeVideo(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray block(8 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char(i * 131 + i / 4099);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (qint64 written = 0; written < size;) {
        const qint64 count = std::min<qint64>(block.size(), size - written);
        if (file.write(block.constData(), count) != count)
            qFatal("cannot write %s", qPrintable(path));
        digest.addData(QByteArrayView(block.constData(), count));
        written += count;
    }
    return QString::fromLatin1(digest.result().toHex());
}

// A job clock whose status waits end at once, so an upload's time is its own.
class ImmediateClock final : public JobClock {
public:
    std::chrono::milliseconds now() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    }
    QCoro::Task<void> sleep(std::chrono::milliseconds, const CancellationToken&) override { co_return; }
};

// The context of a native video upload: status waits that end at once, and progress reported to
// the measurement.
publishing::VideoUploadContext uploadContext(std::function<void(qint64, qint64)> progress)
{
    static ImmediateClock clock;
    publishing::VideoUploadContext context;
    context.clock = &clock;
    context.progress = std::move(progress);
    return context;
}

// The resident memory an upload of `bytes` adds to the idle window: `upload` sends the file to
// the sink and says whether it arrived whole.
void measureUpload(benchmark::State& state, qint64 bytes,
                   const std::function<bool(std::function<void(qint64, qint64)>)>& upload)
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
        bool whole = false;
        try {
            whole = upload([&peak](qint64, qint64) { peak = std::max(peak, residentMB()); });
        } catch (const WorkspaceError& error) {
            state.SkipWithError(qPrintable(error.errorDescription()));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        sampler.stop();
        if (!whole && !state.error_occurred())
            state.SkipWithError("the upload did not arrive whole");

        bench::Figure memory;
        memory.name = "memory";
        memory.unit = "MB";
        memory.value = peak - idle;
        memory.reference = "idle bare window (MB resident)";
        memory.referenceValue = idle;
        memory.targetValue = 64;
        memory.details = {{"peak_mb", peak}, {"seconds", seconds}, {"mb_per_second", double(bytes) / (1024 * 1024) / seconds}};
        bench::report(state, memory);
        state.SetIterationTime(seconds);
    }
}

void streamOneGigabyte(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("video.mp4"));
    writeVideo(path, fileBytes);
    Sink sink;
    HttpClient client(ServiceEndpoints::fromJson(
        QStringLiteral(R"({"hosts": {"upload.example.com": "http://127.0.0.1:%1"}})").arg(sink.port()).toUtf8()));
    measureUpload(state, fileBytes, [&](std::function<void(qint64, qint64)> progress) {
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
    writeVideo(path, fileBytes);
    Sink sink;
    const QString account = QStringLiteral("0123456789abcdef0123456789abcdef");
    HttpClient client(ServiceEndpoints::fromJson(QStringLiteral(R"({"hosts": {"%1.r2.cloudflarestorage.com": "http://127.0.0.1:%2"}})")
                                                     .arg(account)
                                                     .arg(sink.port())
                                                     .toUtf8()));
    const R2Profile profile{{account, QStringLiteral("media-bucket"), QStringLiteral("default")},
                            QStringLiteral("R2KEYID_0123456789"), QStringLiteral("r2/secret+key=0123456789abcdefghijKLMN")};
    R2Client r2(profile, client);
    measureUpload(state, fileBytes, [&](std::function<void(qint64, qint64)> progress) {
        const qint64 before = sink.received();
        const R2Client::Media media = test::await(r2.upload(path, std::nullopt, {}, std::move(progress)), 10 * 60 * 1000);
        return media.size == fileBytes && sink.received() - before == fileBytes;
    });
}


// A 500,000,000-byte video through uploadXVideo: initialize, an append of each 3 MiB segment as
// JSON with the segment in Base64, finalize, and one status check that finds it processed.
void uploadVideoToX(benchmark::State& state)
{
    constexpr qint64 videoBytes = 500'000'000;
    constexpr qint64 segmentBytes = 3 * 1024 * 1024;
    const std::string mediaID = "1880028106020515840";
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("clip.mp4"));
    const PostVideo video{path, QStringLiteral("clip.mp4"), videoBytes, writeVideo(path, videoBytes)};
    // What the appends must carry: each segment's JSON object with the segment in Base64.
    qint64 expectedText = 0;
    int segments = 0;
    for (qint64 offset = 0; offset < videoBytes; offset += segmentBytes, ++segments) {
        const qint64 length = std::min(segmentBytes, videoBytes - offset);
        expectedText += qint64(std::string(R"({"segment_index":)" + std::to_string(segments) + R"(,"media":")").size())
            + (length + 2) / 3 * 4 + 2;
    }
    std::atomic<qint64> appended{0};
    std::atomic<int> appends{0};
    Sink sink([&](const std::string& head, qint64 body) {
        const auto [method, target] = requestLine(head);
        const std::string upload = "/2/media/upload/" + mediaID;
        if (method == "POST" && target == "/2/media/upload/initialize")
            return answer("200 OK", R"({"data":{"id":")" + mediaID + R"(","expires_after_secs":86400}})");
        if (method == "POST" && target == upload + "/append") {
            appended += body;
            ++appends;
            return answer("200 OK", "");
        }
        if (method == "POST" && target == upload + "/finalize")
            return answer("200 OK", R"({"data":{"id":")" + mediaID
                                        + R"(","processing_info":{"state":"pending","check_after_secs":1}}})");
        if (method == "GET" && target == "/2/media/upload?media_id=" + mediaID)
            return answer("200 OK", R"({"data":{"id":")" + mediaID + R"(","processing_info":{"state":"succeeded"}}})");
        return answer("404 Not Found", "{}");
    });
    HttpClient client(ServiceEndpoints::fromJson(
        QStringLiteral(R"({"hosts": {"api.x.com": "http://127.0.0.1:%1"}})").arg(sink.port()).toUtf8()));
    const SocialTransport transport(client);
    measureUpload(state, videoBytes, [&](std::function<void(qint64, qint64)> progress) {
        const QString id = test::await(publishing::uploadXVideo(transport, video, QStringLiteral("x-token"),
                                                                uploadContext(std::move(progress))),
                                       10 * 60 * 1000);
        return id == QString::fromStdString(mediaID) && appends == segments && appended == expectedText;
    });
}

// A 1 GB video through uploadLinkedInVideo, without a thumbnail: initialize with instructions for
// 8 MiB parts, a PUT of each part answered with an ETag, finalize, and a status that finds it
// available.
void uploadVideoToLinkedIn(benchmark::State& state)
{
    constexpr qint64 partBytes = 8 * 1024 * 1024;
    const std::string urn = "urn:li:video:C4E10AQBenchVideo";
    const std::string owner = "urn:li:person:bench123";
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("reel.mp4"));
    const PostVideo video{path, QStringLiteral("reel.mp4"), fileBytes, writeVideo(path, fileBytes)};
    std::string instructions;
    int parts = 0;
    for (qint64 first = 0; first < fileBytes; first += partBytes, ++parts) {
        instructions += (instructions.empty() ? "" : ",") + std::string(R"({"uploadUrl":"https://www.linkedin.com/dms-uploads/bench/part-)")
            + std::to_string(parts) + R"(","firstByte":)" + std::to_string(first)
            + R"(,"lastByte":)" + std::to_string(std::min(fileBytes, first + partBytes) - 1) + "}";
    }
    std::atomic<qint64> uploaded{0};
    std::atomic<int> puts{0};
    Sink sink([&](const std::string& head, qint64 body) {
        const auto [method, target] = requestLine(head);
        if (method == "POST" && target == "/rest/videos?action=initializeUpload")
            return answer("200 OK", R"({"value":{"video":")" + urn + R"(","uploadToken":"bench-token","uploadInstructions":[)"
                                        + instructions + "]}}");
        if (method == "PUT" && target.rfind("/dms-uploads/bench/part-", 0) == 0) {
            uploaded += body;
            return answer("200 OK", "", "ETag: \"etag-" + std::to_string(++puts) + "\"\r\n");
        }
        if (method == "POST" && target == "/rest/videos?action=finalizeUpload")
            return answer("200 OK", "");
        if (method == "GET" && target.rfind("/rest/videos/urn", 0) == 0)
            return answer("200 OK", R"({"id":")" + urn + R"(","owner":")" + owner + R"(","status":"AVAILABLE"})");
        return answer("404 Not Found", "{}");
    });
    HttpClient client(ServiceEndpoints::fromJson(QStringLiteral(R"({"hosts": {"api.linkedin.com": "http://127.0.0.1:%1",
                                                                          "www.linkedin.com": "http://127.0.0.1:%1"}})")
                                                     .arg(sink.port())
                                                     .toUtf8()));
    const SocialTransport transport(client);
    measureUpload(state, fileBytes, [&](std::function<void(qint64, qint64)> progress) {
        const QString id = test::await(publishing::uploadLinkedInVideo(transport, video, std::nullopt,
                                                                       QString::fromStdString(owner),
                                                                       QStringLiteral("li-token"),
                                                                       uploadContext(std::move(progress))),
                                       10 * 60 * 1000);
        return id == QString::fromStdString(urn) && puts == parts && uploaded == fileBytes;
    });
}

} // namespace

BENCHMARK(streamOneGigabyte)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(putOneGigabyteInR2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(uploadVideoToX)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(uploadVideoToLinkedIn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, "memory: the upload adds under 64 MB to the idle window");
}
