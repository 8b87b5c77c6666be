/*
 * Checks the HTTP client against real sockets on the loopback interface. An endpoints table maps
 * made-up public host names to a local fake server, so a test sends to an https address, the
 * client connects to the mapped target, and the server records what arrived. Most tests register a
 * handler, send, and compare the answer or the HttpError with those records. Later parts cover
 * request bodies read from files, connections that break midway, the rules for the endpoints table
 * itself, and certificate checks over TLS.
 */
#include "platform/http/HttpClient.h"

#include "support/FakeHttpServer.h"
#include "support/TestSupport.h"

#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace quillmere;
using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;
using test::answer;
using test::RecordedRequest;

namespace {

// Sets no method, so the request goes out with the default, GET, and with the default limits.
HttpRequest get(const QString& url)
{
    HttpRequest request;
    request.url = QUrl(url);
    return request;
}

class HttpClientTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    // The client below is built from an endpoints file that this server writes into the folder, so
    // the three members must stay in this order.
    FakeHttpServer server;
    HttpClient client{ServiceEndpoints::fromFile(
        server.writeEndpointsFile(folder.path(), {QStringLiteral("api.example.com"), QStringLiteral("*.example.org")}))};

    // Waits until the request has finished; a failed one throws its HttpError from here.
    HttpResponse send(HttpRequest request) { return test::await(client.send(std::move(request))); }

    // The failure of a request that must fail.
    HttpError failure(HttpRequest request)
    {
        try {
            send(std::move(request));
        } catch (const HttpError& error) {
            return error;
        }
        // ADD_FAILURE has already failed the test, so the error returned here only lets the caller
        // carry on to its own checks.
        ADD_FAILURE() << "the request did not fail";
        return HttpError(HttpError::Kind::unreachable, {});
    }
};

TEST_F(HttpClientTest, TheMappedRequestArrivesWithTheRealHostAndEverythingTheCallerSent)
{
    server.on("POST", "/v1/items", [](const RecordedRequest&) {
        return answer(201, R"({"id":"7"})", {{"X-Answer", "yes"}});
    });
    HttpRequest request;
    request.method = "POST";
    // The plus signs are escaped because a plain one in a query is often read as a space. They
    // must arrive still escaped, to be decoded as C++ on the other side.
    request.url = QUrl(QStringLiteral("https://api.example.com/v1/items?q=C%2B%2B&n=2"));
    request.headers = {{"Authorization", "Bearer t0ken"}, {"Content-Type", "application/json"}};
    request.body = R"({"text":"hello"})";
    const HttpResponse response = send(request);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, R"({"id":"7"})");
    // The name is asked for in another case than it was sent in: header names are matched without
    // regard to case.
    EXPECT_EQ(response.header("x-answer"), "yes");
    EXPECT_EQ(response.url, request.url) << "the caller sees the real address";

    ASSERT_EQ(server.requests().size(), 1u);
    const RecordedRequest arrived = server.requests().front();
    EXPECT_EQ(arrived.method, "POST");
    EXPECT_EQ(arrived.path, QStringLiteral("/v1/items"));
    EXPECT_EQ(arrived.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("C++"));
    // The connection goes to the loopback server, yet the Host header must name the public host,
    // as the real service would see it.
    EXPECT_EQ(arrived.header("Host"), "api.example.com");
    EXPECT_EQ(arrived.header("Authorization"), "Bearer t0ken");
    EXPECT_EQ(arrived.body, R"({"text":"hello"})");

    server.on("GET", "/deep", [](const RecordedRequest&) { return answer(200, "ok"); });
    // The pattern covers more than one level: a.b.example.org matches *.example.org.
    EXPECT_EQ(send(get(QStringLiteral("https://a.b.example.org/deep"))).body, "ok") << "a *.domain pattern";
    EXPECT_EQ(server.requests().back().header("host"), "a.b.example.org");
}

// A kept-alive connection may already be closed at the far end when it is used again, and an HTTP
// library may then send the request a second time. A request marked sendOnce must not run into
// that, so it gets a fresh connection.
TEST_F(HttpClientTest, ARequestSentOnceHasAConnectionOfItsOwn)
{
    server.on("GET", "/me", [](const RecordedRequest&) { return answer(200, "me"); });
    server.on("POST", "/posts", [](const RecordedRequest&) { return answer(201, R"({"id":"1"})"); });
    HttpRequest post;
    post.method = "POST";
    post.url = QUrl(QStringLiteral("https://api.example.com/posts"));
    post.body = R"({"text":"hello"})";
    post.sendOnce = true;
    // Kept-alive connections are left open by the look-ups between the posts.
    for (int round = 0; round < 3; ++round) {
        send(get(QStringLiteral("https://api.example.com/me")));
        send(get(QStringLiteral("https://api.example.com/me")));
        EXPECT_EQ(send(post).status, 201);
    }
    const auto requests = server.requests();
    // Three rounds of two look-ups and one post make nine requests; a tenth would mean that
    // something was sent twice.
    ASSERT_EQ(requests.size(), 9u);
    // The client's port tells connections apart: requests with the same remote port came over the
    // same one.
    QSet<int> lookUps;
    QSet<int> posts;
    for (const RecordedRequest& request : requests)
        (request.method == "POST" ? posts : lookUps).insert(request.remotePort);
    // Six look-ups on six ports would mean no reuse at all. The test asks only for some sharing,
    // since the exact number is left to the client.
    EXPECT_LT(lookUps.size(), 6) << "look-ups share their connections";
    EXPECT_EQ(posts.size(), 3) << "each post went over a connection of its own";
    EXPECT_FALSE(posts.intersects(lookUps)) << "no post went over a look-up's connection";
    for (const RecordedRequest& request : requests)
        if (request.method == "POST")
            EXPECT_EQ(request.header("connection").toLower(), "close");
}

// Statuses such as 302, 404 and 503 come back as responses with their bodies; HttpError is kept
// for exchanges that gave no usable answer.
TEST_F(HttpClientTest, EveryStatusIsAnAnswerAndARedirectIsNotFollowed)
{
    server.on("GET", "/moved", [](const RecordedRequest&) {
        return answer(302, {}, {{"Location", "https://api.example.com/elsewhere"}});
    });
    server.on("GET", "/elsewhere", [](const RecordedRequest&) { return answer(200, "followed"); });
    const HttpResponse moved = send(get(QStringLiteral("https://api.example.com/moved")));
    EXPECT_EQ(moved.status, 302);
    EXPECT_EQ(moved.header("Location"), "https://api.example.com/elsewhere");
    // The handler for /elsewhere would have answered, so a single recorded request proves that the
    // client did not go there.
    EXPECT_EQ(server.requests().size(), 1u) << "the redirect was not followed";

    // Nothing is registered for this path, so the fake server answers 404 on its own.
    EXPECT_EQ(send(get(QStringLiteral("https://api.example.com/missing"))).status, 404);
    server.on("GET", "/broken", [](const RecordedRequest&) { return answer(503, "later"); });
    const HttpResponse broken = send(get(QStringLiteral("https://api.example.com/broken")));
    EXPECT_EQ(broken.status, 503);
    EXPECT_EQ(broken.body, "later");
}

// The client is shared between requests, so a cookie jar would carry one account's session into
// another's request.
TEST_F(HttpClientTest, NoCookieOfOneExchangeIsSentWithTheNext)
{
    server.on("GET", "/login", [](const RecordedRequest&) {
        return answer(200, "in", {{"Set-Cookie", "session=abc; Path=/"}});
    });
    server.on("GET", "/me", [](const RecordedRequest&) { return answer(200, "me"); });
    send(get(QStringLiteral("https://api.example.com/login")));
    send(get(QStringLiteral("https://api.example.com/me")));
    HttpRequest own = get(QStringLiteral("https://api.example.com/me"));
    own.headers = {{"Cookie", "chosen=1"}};
    send(own);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[1].hasHeader("cookie"));
    EXPECT_EQ(requests[2].header("cookie"), "chosen=1") << "a cookie the caller sends itself still goes";
}

TEST_F(HttpClientTest, TheSizeCapIsEnforcedWhileReading)
{
    struct Case {
        qsizetype size;
        bool chunked;
        bool fits;
    };
    // The cap is inclusive: 1024 bytes fit and 1025 do not. A chunked answer announces no length,
    // so there the client has to notice the excess while the bytes come in.
    const Case cases[] = {{1024, false, true}, {1025, false, false}, {1024, true, true}, {1025, true, false}};
    for (const Case& c : cases) {
        server.on("GET", "/big", [c](const RecordedRequest&) {
            FakeResponse response = answer(200, QByteArray(c.size, 'x'));
            response.chunked = c.chunked;
            return response;
        });
        HttpRequest request = get(QStringLiteral("https://api.example.com/big"));
        request.maximumResponseBytes = 1024;
        SCOPED_TRACE(testing::Message() << c.size << (c.chunked ? " chunked" : " with a length"));
        if (c.fits) {
            EXPECT_EQ(send(request).body.size(), c.size);
        } else {
            // The error names the cap and not the real size, which the client need not know when
            // it stops reading.
            const HttpError error = failure(request);
            EXPECT_EQ(error.kind(), HttpError::Kind::tooLarge);
            EXPECT_EQ(error.errorDescription(), QStringLiteral("The answer from api.example.com was larger than 1024 bytes."));
        }
    }
}

// `bytes` in the Content-Encoding named: gzip, deflate (zlib-wrapped) or br.
QByteArray encoded(const QByteArray& encoding, const QByteArray& bytes)
{
    if (encoding == "br") {
        // The buffer has the largest size the encoder may need. size goes in as that capacity and
        // comes out as the bytes written, to which the array is then cut.
        QByteArray out(qsizetype(BrotliEncoderMaxCompressedSize(size_t(bytes.size()))), '\0');
        size_t size = size_t(out.size());
        if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, size_t(bytes.size()),
                                   reinterpret_cast<const uint8_t*>(bytes.constData()), &size, reinterpret_cast<uint8_t*>(out.data())))
            return {};
        out.resize(qsizetype(size));
        return out;
    }
    z_stream stream{};
    // 15 is the largest window. Adding 16 asks zlib for a gzip header and trailer; without it the
    // stream gets the zlib wrapper that HTTP calls deflate.
    if (deflateInit2(&stream, 6, Z_DEFLATED, encoding == "gzip" ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives room for the whole result, so the single deflate call with Z_FINISH can
    // end the stream. Any other outcome returns an empty array, which callers can test for.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

// Text that compresses well but not to nothing, as JSON answers do.
QByteArray sampleText(qsizetype size)
{
    QByteArray text;
    // The ids jump about instead of counting up: 0, 7919, and at the thirteenth step 102947 -
    // 100003 = 2944. The loop runs past the size wanted and truncate then cuts the text to it
    // exactly.
    for (int i = 0; text.size() < size; ++i)
        text += R"({"id":")" + QByteArray::number(i * 7919 % 100003) + R"(","text":"a line of the answer"},)";
    text.truncate(size);
    return text;
}

// A compressed answer is decoded here under the cap: one that decodes to more than the cap is too
// large however small it was on the wire, never a body cut at the cap; one within it comes back
// whole, whatever the encoding, sent at once or in chunks.
TEST_F(HttpClientTest, ACompressedAnswerIsDecodedUnderTheCap)
{
    // The cap is 262144 bytes. The sizes below try it exactly, one byte over at 262145, and four
    // times over at 1048576.
    constexpr qint64 cap = 256 * 1024;
    const struct {
        qsizetype size;
        bool fits;
    } sizes[] = {{1000, true}, {cap, true}, {cap + 1, false}, {4 * cap, false}};
    for (const QByteArray& encoding : {QByteArray("br"), QByteArray("gzip"), QByteArray("deflate")}) {
        for (const bool chunked : {false, true}) {
            for (const auto& size : sizes) {
                SCOPED_TRACE(testing::Message() << encoding.constData() << " " << size.size << (chunked ? " chunked" : ""));
                const QByteArray text = sampleText(size.size);
                const QByteArray wire = encoded(encoding, text);
                ASSERT_FALSE(wire.isEmpty());
                // With the wire size below the cap, a tooLarge error can only come from counting
                // the decoded bytes.
                ASSERT_LT(wire.size(), cap) << "small on the wire";
                // The handler refers to variables of this round. That holds because the request is
                // awaited within the round and the next one replaces the handler before sending.
                server.on("GET", "/packed", [&](const RecordedRequest&) {
                    FakeResponse response = answer(200, wire, {{"Content-Encoding", encoding}});
                    // A type the fake server does not compress again on its own.
                    response.contentType = "application/octet-stream";
                    response.chunked = chunked;
                    return response;
                });
                HttpRequest request = get(QStringLiteral("https://api.example.com/packed"));
                request.maximumResponseBytes = cap;
                if (size.fits) {
                    const HttpResponse response = send(request);
                    EXPECT_EQ(response.body.size(), text.size());
                    // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of
                    // up to 256 KiB.
                    EXPECT_TRUE(response.body == text) << "the body comes back whole and decoded";
                } else {
                    const HttpError error = failure(request);
                    EXPECT_EQ(error.kind(), HttpError::Kind::tooLarge);
                    EXPECT_EQ(error.errorDescription(),
                              QStringLiteral("The answer from api.example.com was larger than %1 bytes.").arg(cap));
                }
                // Checked for failed requests too: the client offers only the three encodings it
                // can decode.
                EXPECT_EQ(server.requests().back().header("accept-encoding"), "gzip, deflate, br");
            }
        }
    }
}

// An encoding this program does not read, a broken one or one cut short is an answer that could
// not be read, never a body taken as it came.
TEST_F(HttpClientTest, AnAnswerInAnUnknownOrBrokenEncodingCannotBeRead)
{
    const QByteArray text = sampleText(20000);
    // The broken cases are made from this good stream: half of it, or all of it with eight more
    // bytes behind its end.
    const QByteArray gzip = encoded("gzip", text);
    const struct {
        const char* name;
        QByteArray encoding;
        QByteArray body;
    } cases[] = {
        {"unknown encoding", "zstd", text},
        {"not gzip at all", "gzip", text},
        {"gzip cut short", "gzip", gzip.left(gzip.size() / 2)},
        {"brotli cut short", "br", encoded("br", text).chopped(4)},
        {"bytes after the end", "gzip", gzip + "trailing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", "/odd", [&](const RecordedRequest&) {
            FakeResponse response = answer(200, c.body, {{"Content-Encoding", c.encoding}});
            response.contentType = "application/octet-stream";
            return response;
        });
        const HttpError error = failure(get(QStringLiteral("https://api.example.com/odd")));
        // The kind is the same as for a host that cannot be reached, so the sentence on the next
        // line is what tells the two apart.
        EXPECT_EQ(error.kind(), HttpError::Kind::unreachable);
        EXPECT_EQ(error.errorDescription(), QStringLiteral("The answer from api.example.com could not be read."));
    }
}

// The server holds its answer for three seconds, far longer than each limit set here, so the limit
// or the cancelling ends the request first.
TEST_F(HttpClientTest, AStalledServerMeetsTheDeadlineOrTheIdleLimitAndCancellingAborts)
{
    server.on("GET", "/slow", [](const RecordedRequest&) {
        FakeResponse response = answer(200, "late");
        response.delay = 3s;
        return response;
    });
    HttpRequest slow = get(QStringLiteral("https://api.example.com/slow"));
    // Limits the whole exchange, however busy it is. 200 ms appears in the sentence as 0.2
    // seconds.
    slow.timeLimit = 200ms;
    const HttpError late = failure(slow);
    EXPECT_EQ(late.kind(), HttpError::Kind::timedOut);
    EXPECT_EQ(late.errorDescription(), QStringLiteral("api.example.com did not answer within 0.2 seconds."));

    HttpRequest quiet = get(QStringLiteral("https://api.example.com/slow"));
    // Limits only the silence between bytes. The same stall gets another sentence here, so a user
    // can tell a quiet server from a slow exchange.
    quiet.idleLimit = 200ms;
    const HttpError silent = failure(quiet);
    EXPECT_EQ(silent.kind(), HttpError::Kind::timedOut);
    EXPECT_EQ(silent.errorDescription(), QStringLiteral("api.example.com sent nothing for 0.2 seconds."));

    HttpRequest cancelled = get(QStringLiteral("https://api.example.com/slow"));
    // The lambda holds a copy of the token, and cancelling the copy cancels the request as well:
    // copies share one state. The 50 ms let the request get under way first.
    QTimer::singleShot(50, cancelled.cancellation.notifier(), [token = cancelled.cancellation] { token.cancel(); });
    const HttpError stopped = failure(cancelled);
    EXPECT_EQ(stopped.kind(), HttpError::Kind::cancelled);
    EXPECT_EQ(stopped.errorDescription(), QStringLiteral("The request to api.example.com was cancelled."));

    // The token stays cancelled, so sending the same request again must fail before it reaches the
    // server; the unchanged count shows that.
    const size_t before = server.requests().size();
    EXPECT_EQ(failure(cancelled).kind(), HttpError::Kind::cancelled) << "a cancelled token sends nothing";
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(HttpClientTest, AddressesThatAreNotWebAddressesAndClosedPortsFail)
{
    EXPECT_EQ(failure(get(QStringLiteral("file:///etc/passwd"))).kind(), HttpError::Kind::invalidAddress);
    // The host is mapped to a loopback port where no server is expected to listen, so the
    // connection is refused at once without leaving the machine.
    HttpClient closed(ServiceEndpoints::fromJson(R"({"hosts": {"down.example.com": "http://127.0.0.1:1"}})"));
    try {
        test::await(closed.send(get(QStringLiteral("https://down.example.com/x?signature=s3cret"))));
        ADD_FAILURE() << "a closed port answered";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::unreachable);
        EXPECT_EQ(error.errorDescription(), QStringLiteral("down.example.com could not be reached."))
            << "the sentence names the host, never the signed query";
        // Callers that know only the base class must get the same sentence and a code equal to the
        // kind's number.
        const Error& base = error;
        EXPECT_EQ(base.message(), error.errorDescription());
        EXPECT_EQ(base.errorCode(), int(HttpError::Kind::unreachable));
    }
}

// Bytes that differ at every place, so a slice from the wrong offset never matches.
QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A xorshift generator with a fixed start gives the same bytes on each run. The start must not
    // be zero, because shifting and xoring zero yields zero for ever.
    quint32 state = 2463534242u;
    for (qsizetype i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = char(state);
    }
    return bytes;
}

// Returns the path so that a call can stand where a path is needed. The file is closed on return,
// which flushes it before the client opens it.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "the test file could not be written";
    return path;
}

// Sends the file from offset on; a length of -1 means up to the end of the file.
HttpRequest upload(const QString& path, qint64 offset = 0, qint64 length = -1)
{
    HttpRequest request;
    request.method = "PUT";
    request.url = QUrl(QStringLiteral("https://api.example.com/upload"));
    request.fileBody = HttpFileBody{path, offset, length};
    return request;
}

// A file body goes out byte for byte, whole or as the part named, with its length given, and
// its progress climbs to the body's size.
TEST_F(HttpClientTest, AFileBodyArrivesExactlyWithItsProgress)
{
    const QByteArray content = patterned(6 * 1024 * 1024 + 11);
    const QString path = writeFile(folder.file(QStringLiteral("clip.mp4")), content);
    server.on("PUT", "/upload", [](const RecordedRequest& request) {
        return answer(200, QByteArray::number(request.body.size()));
    });
    const qsizetype size = content.size();
    // In order: the whole file, a stretch from the middle at an odd offset, the last 100 bytes,
    // nothing at all because the offset is the end, and the first byte alone.
    const struct {
        qint64 offset;
        qint64 length;
    } parts[] = {{0, -1}, {1024 * 1024 + 7, 2 * 1024 * 1024}, {size - 100, -1}, {size, -1}, {0, 1}};
    for (const auto& part : parts) {
        SCOPED_TRACE(testing::Message() << part.offset << "+" << part.length);
        // mid also reads -1 as the rest of the array, so the expected slice follows the same rule
        // as the file body.
        const QByteArray expected = content.mid(part.offset, part.length < 0 ? -1 : part.length);
        std::vector<std::pair<qint64, qint64>> steps;
        HttpRequest request = upload(path, part.offset, part.length);
        request.sendOnce = true;
        request.uploadProgress = [&steps](qint64 sent, qint64 total) { steps.emplace_back(sent, total); };
        const HttpResponse response = send(request);
        EXPECT_EQ(response.status, 200);
        const RecordedRequest arrived = server.requests().back();
        // For the part that starts at the end of the file this expects an explicit length of 0,
        // not a missing header.
        EXPECT_EQ(arrived.header("content-length"), QByteArray::number(expected.size()));
        EXPECT_EQ(arrived.body.size(), expected.size());
        EXPECT_TRUE(arrived.body == expected) << "the bytes arrive exactly";
        // An empty body has no progress to report, so the checks on the steps are left out for it.
        if (expected.isEmpty())
            continue;
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back(), std::make_pair(qint64(expected.size()), qint64(expected.size())));
        // Equal neighbours are allowed: the client may report the same amount twice, but not a
        // smaller one after a larger.
        for (size_t i = 1; i < steps.size(); ++i)
            EXPECT_LE(steps[i - 1].first, steps[i].first) << "progress never goes back";
    }
    // Five parts, five requests: no body was sent a second time.
    EXPECT_EQ(server.requests().size(), std::size(parts));
}

// A file body that cannot be sent as named says why in one sentence before anything goes out,
// and one cut short on its way out stops at once with its own sentence.
TEST_F(HttpClientTest, AFileBodyThatCannotBeSentIsAClearError)
{
    const QString real = writeFile(folder.file(QStringLiteral("clip.mp4")), patterned(1000));
    const QString link = folder.file(QStringLiteral("link.mp4"));
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder.mp4")));
    // The file holds 1000 bytes. Offset 1001 starts behind its end, 500 + 501 = 1001 runs one byte
    // past it, and a negative offset is refused with the same sentence.
    const struct {
        HttpFileBody body;
        QString sentence;
    } cases[] = {
        {{folder.file(QStringLiteral("gone.mp4"))}, QStringLiteral("The file “gone.mp4” could not be opened.")},
        {{link}, QStringLiteral("“link.mp4” is a link; only a plain file can be sent.")},
        {{folder.file(QStringLiteral("folder.mp4"))}, QStringLiteral("“folder.mp4” is not a plain file; only a plain file can be sent.")},
        {{real, 1001}, QStringLiteral("The file “clip.mp4” is shorter than the part to be sent.")},
        {{real, 500, 501}, QStringLiteral("The file “clip.mp4” is shorter than the part to be sent.")},
        {{real, -1}, QStringLiteral("The file “clip.mp4” is shorter than the part to be sent.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.path.toStdString());
        const HttpError error = failure(upload(c.body.path, c.body.offset, c.body.length));
        EXPECT_EQ(error.kind(), HttpError::Kind::unreadableFile);
        EXPECT_EQ(error.errorDescription(), c.sentence);
    }
    EXPECT_TRUE(server.requests().empty());

    // Cut short while it goes out: the request stops at once instead of waiting out its limits.
    const QString shrinking = writeFile(folder.file(QStringLiteral("shrinking.mp4")), patterned(8 * 1024 * 1024));
    HttpRequest request = upload(shrinking);
    // Cuts the file to 1024 bytes as soon as something has gone out. This works only while part of
    // the 8 MiB is still unread, hence the large file. Later calls set the same length again and
    // change nothing.
    request.uploadProgress = [&shrinking](qint64 sent, qint64) {
        if (sent > 0)
            QFile::resize(shrinking, 1024);
    };
    const HttpError cut = failure(request);
    // The kind points to the file and not the network, although the exchange had already begun.
    EXPECT_EQ(cut.kind(), HttpError::Kind::unreadableFile);
    EXPECT_EQ(cut.errorDescription(), QStringLiteral("The file “shrinking.mp4” changed while it was being sent to api.example.com."));
}

// A connection that ends while the file goes out, or before its answer, fails the request, and
// the body is never sent a second time on a new connection.
TEST_F(HttpClientTest, AFileBodyWhoseConnectionEndsFailsAndIsNotSentAgain)
{
    // Large enough that the body cannot be through when the listener below hangs up after its
    // first 64 KiB.
    const QString path = writeFile(folder.file(QStringLiteral("clip.mp4")), patterned(8 * 1024 * 1024));

    // Takes the first 64 KiB of each connection, then hangs up; counts what each one carried.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    std::vector<qint64> carried;
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            carried.push_back(0);
            // Each socket remembers its place in the list by index. A reference to the element
            // would dangle once another connection made the vector grow.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &carried, index = carried.size() - 1] {
                carried[index] += socket->readAll().size();
                // One read may bring more than 64 KiB, so the count can go past the limit; abort
                // then drops the connection without a proper close.
                if (carried[index] >= 64 * 1024)
                    socket->abort();
            });
        }
    });
    HttpClient hangingUp(ServiceEndpoints::fromJson(
        QStringLiteral(R"({"hosts": {"api.example.com": "http://127.0.0.1:%1"}})").arg(listener.serverPort()).toUtf8()));
    try {
        test::await(hangingUp.send(upload(path)));
        ADD_FAILURE() << "a connection closed mid-upload answered";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::unreachable);
        EXPECT_EQ(error.errorDescription(), QStringLiteral("api.example.com could not be reached."));
    }
    // The condition never holds, so this simply keeps events running for 300 ms, time for a second
    // attempt to reach the listener.
    test::waitUntil([] { return false; }, 300);
    ASSERT_FALSE(carried.empty());
    // Shows that the body really was on its way when the connection broke; without it the loop
    // below would prove little.
    EXPECT_GE(carried[0], 64 * 1024);
    // Further connections may be opened, but none may carry a byte of the request.
    for (size_t i = 1; i < carried.size(); ++i)
        EXPECT_EQ(carried[i], 0) << "the body was sent again on connection " << i;

    server.on("PUT", "/upload", [](const RecordedRequest&) { return answer(200); });
    // Only the next request loses its connection. A retry would meet the handler above and get
    // 200, so it would show both as a missing error and as a second recorded request.
    server.failNext("PUT", "/upload", test::Fault::dropConnection);
    EXPECT_EQ(failure(upload(path)).kind(), HttpError::Kind::unreachable);
    EXPECT_FALSE(test::waitUntil([&] { return server.requests().size() > 1; }, 300)) << "the body was not sent again";
    EXPECT_EQ(server.requests().size(), 1u);
}

// The table can send the traffic of any host elsewhere, credentials included, so only targets on
// this machine are accepted.
TEST(ServiceEndpoints, OnlyLoopbackTargetsAreAccepted)
{
    const QByteArray accepted = R"({"hosts": {"a.example.com": "http://127.0.0.1:8080", "B.Example.com": "https://[::1]:9",
                                              "*.example.net": "http://localhost:1/", "*.deep.example.net": "http://127.0.0.1:2"},
                                    "settings": {"publicKey": "abc"}})";
    const ServiceEndpoints endpoints = ServiceEndpoints::fromJson(accepted);
    EXPECT_EQ(endpoints.targetFor(QStringLiteral("a.example.com")), QUrl(QStringLiteral("http://127.0.0.1:8080")));
    // Host names are compared without regard to case: the file says B.Example.com and the look-up
    // b.example.com.
    EXPECT_EQ(endpoints.targetFor(QStringLiteral("b.example.com")), QUrl(QStringLiteral("https://[::1]:9")));
    EXPECT_EQ(endpoints.targetFor(QStringLiteral("x.example.net")), QUrl(QStringLiteral("http://localhost:1/")));
    // Both *.example.net and *.deep.example.net match this host, so the order in the file must not
    // matter.
    EXPECT_EQ(endpoints.targetFor(QStringLiteral("x.deep.example.net")), QUrl(QStringLiteral("http://127.0.0.1:2")))
        << "the longest pattern wins";
    EXPECT_EQ(endpoints.targetFor(QStringLiteral("example.net")), std::nullopt) << "a pattern names sub-domains only";
    EXPECT_EQ(endpoints.targetFor(QStringLiteral("c.example.com")), std::nullopt);
    EXPECT_EQ(endpoints.settings().value(QStringLiteral("publicKey")).toString(), QStringLiteral("abc"));

    EXPECT_THROW(ServiceEndpoints::fromJson(R"({"hosts": {"api.example.com": "http://10.0.0.1:80"}})"), EndpointsError);
    // The line above has already shown that this throws, so the block only has to look at the
    // sentence.
    try {
        ServiceEndpoints::fromJson(R"({"hosts": {"api.example.com": "http://10.0.0.1:80"}})");
    } catch (const EndpointsError& error) {
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("The endpoints file sends api.example.com to “http://10.0.0.1:80”, which is not a "
                                 "loopback address (127.0.0.1, ::1 or localhost)."));
    }
    const char* refused[] = {
        R"({"hosts": {"api.example.com": "https://api.example.com"}})",
        R"({"hosts": {"api.example.com": "http://127.0.0.2:80"}})",
        R"({"hosts": {"api.example.com": "ftp://127.0.0.1:21"}})",
        R"({"hosts": {"api.example.com": "http://127.0.0.1:1/api"}})",
        R"({"hosts": {"api.example.com": "http://user@127.0.0.1:1"}})",
        R"({"hosts": {"api.example.com": 8080}})",
        R"({"hosts": {"*": "http://127.0.0.1:1"}})",
        R"({"hosts": {"api.example.com:443": "http://127.0.0.1:1"}})",
        R"({"hosts": []})",
        R"([1])",
    };
    for (const char* json : refused)
        EXPECT_THROW(ServiceEndpoints::fromJson(json), EndpointsError) << json;
}

TEST(ServiceEndpoints, TheEnvironmentNamesTheFile)
{
    {
        // The variable holds this path only while the object lives, which is why it has a block of
        // its own.
        test::EndpointsEnvironment environment(QStringLiteral("/nonexistent/endpoints.json"));
        try {
            // A variable that names a missing file is an error. Falling back to the real hosts
            // would send test traffic to the live services.
            ServiceEndpoints::fromEnvironment();
            ADD_FAILURE() << "a missing file was accepted";
        } catch (const EndpointsError& error) {
            EXPECT_EQ(error.errorDescription(), QStringLiteral("The endpoints file /nonexistent/endpoints.json could not be read."));
        }
    }
    // Clears whatever the variable holds once the block has ended. Without it the table is empty
    // and hosts keep their own addresses.
    qunsetenv(ServiceEndpoints::environmentVariable);
    EXPECT_TRUE(ServiceEndpoints::fromEnvironment().isEmpty());
    EXPECT_EQ(ServiceEndpoints::base(ServiceEndpoints::Service::website).scheme(), QStringLiteral("https"));
}

TEST(HttpClientTls, TheTestAuthorityIsTrustedOnlyWhenToldAndTheRealNameIsChecked)
{
    test::TempFolder folder;
    FakeHttpServer::Options options;
    options.tls = true;
    // The certificate is made out for this name alone, while the endpoints file maps two names to
    // the server.
    options.names = QStringList{QStringLiteral("secure.example.com")};
    FakeHttpServer server(options);
    server.on("GET", "/ok", [](const RecordedRequest&) { return answer(200, "secret handshake"); });
    const QString file = server.writeEndpointsFile(
        folder.path(), {QStringLiteral("secure.example.com"), QStringLiteral("other.example.com")});

    HttpClient trusting(ServiceEndpoints::fromFile(file));
    // Adds the test authority to this one client; the plain client further down does not get it.
    trusting.trustAlso(server.authority());
    const HttpResponse response = test::await(trusting.send(get(QStringLiteral("https://secure.example.com/ok"))));
    EXPECT_EQ(response.body, "secret handshake");
    EXPECT_EQ(server.requests().back().header("host"), "secure.example.com");

    // True only for the expected kind of failure: an answer or an HttpError of another kind both
    // give false.
    const auto unreachable = [&](HttpClient& client, const QString& url) {
        try {
            test::await(client.send(get(url)));
        } catch (const HttpError& error) {
            return error.kind() == HttpError::Kind::unreachable;
        }
        return false;
    };
    // The authority is trusted and the server is the same, so only the name in the certificate can
    // make this fail. Checking against the loopback target instead would hide a wrong certificate.
    EXPECT_TRUE(unreachable(trusting, QStringLiteral("https://other.example.com/ok")))
        << "the certificate is checked against the real host name";
    // Uses the name that worked above, which leaves the missing trust as the only difference
    // between the two clients.
    HttpClient plain(ServiceEndpoints::fromFile(file));
    EXPECT_TRUE(unreachable(plain, QStringLiteral("https://secure.example.com/ok"))) << "the test authority is not trusted by default";
}

} // namespace
