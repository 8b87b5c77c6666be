/*
 * Pins down what SocialTransport sends, how it reads an answer and how it reports a failure. The
 * fixture runs a TLS server under several host names and an HttpClient whose endpoint map leads
 * those hosts to it, so requests keep their https addresses. Most tests register a handler, build
 * a request with call(), and pass it to run() for the result or to failure() for the thrown error.
 * Much turns on whether a failed call is uncertain, meaning that a publishing call may have taken
 * effect all the same. The last two tests use no server: one checks form encoding, the other
 * injects the send function.
 */
#include "social/SocialTransport.h"

#include "support/FakeHttpServer.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLocale>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quillmere;
using namespace std::chrono_literals;
using test::FakeResponse;
using test::answer;
using test::RecordedRequest;
using Cause = SocialRequestError::Cause;

namespace {

const QString unreached = QStringLiteral("Couldn\u2019t reach the social service.");
// Goes with an uncertain failure of a publishing call; a call that is certain to have had no
// effect, or that does not publish, gets the sentence above instead.
const QString lostWhilePublishing = QStringLiteral("The connection ended during publishing. Check the account before trying again.");
const QString declined = QStringLiteral("The account or requested permission was declined. Check Connections.");
const QString unreadable = QStringLiteral("The service returned an unreadable response.");

// Leaves the method at its default, which has to be GET for the handlers registered under "GET" to
// match. Token and platform stay unset, so the address may be on any host the client can reach.
SocialRequest call(const QString& url, bool publishes = false)
{
    SocialRequest request;
    request.url = QUrl(url);
    request.publishes = publishes;
    return request;
}

// Waits for the transport's task to finish and lets its exception through, which failure() depends
// on.
SocialResponse run(const SocialTransport& transport, SocialRequest request)
{
    return test::await(transport.request(std::move(request)));
}

// The error of a call that must fail.
SocialRequestError failure(const SocialTransport& transport, SocialRequest request)
{
    // Catches just the transport's own error type. Any other exception escapes to the test
    // framework and fails the test there.
    try {
        run(transport, std::move(request));
    } catch (const SocialRequestError& error) {
        return error;
    }
    // Reached only when the call returned normally. ADD_FAILURE does not stop the test, so a
    // stand-by error is returned for the caller's checks to run on.
    ADD_FAILURE() << "the call did not fail";
    return SocialRequestError({}, false);
}

// The order of the members matters: the endpoints file is written into the folder by the server,
// the client is built from that file, and the transport from the client. They are destroyed in the
// reverse order.
class SocialTransportTest : public ::testing::Test {
protected:
    // Runs after the members are built and before the test body, so the client accepts the
    // server's certificates by the time the first request goes out.
    SocialTransportTest() { client.trustAlso(server.authority()); }

    test::TempFolder folder;
    // The same four hosts appear here and in the endpoints file below. A test that uses a further
    // host has to add it to both lists: here so that the server answers under that name, there so
    // that the client is led to this server.
    test::FakeHttpServer server{{.tls = true,
                                 .names = {QStringLiteral("api.example.com"), QStringLiteral("api.x.com"),
                                           QStringLiteral("api.linkedin.com"), QStringLiteral("www.linkedin.com")}}};
    HttpClient client{ServiceEndpoints::fromFile(server.writeEndpointsFile(
        folder.path(), {QStringLiteral("api.example.com"), QStringLiteral("api.x.com"), QStringLiteral("api.linkedin.com"),
                        QStringLiteral("www.linkedin.com")}))};
    SocialTransport transport{client};

    // Answers /answer with `response` and calls it.
    SocialRequestError failureOf(const FakeResponse& response, SocialRequest request)
    {
        // The response is captured by value because the handler stays registered after this
        // function returns. Tests call this in a loop, so a new handler for /answer has to take
        // the place of the last one.
        server.on("GET", "/answer", [response](const RecordedRequest&) { return response; });
        return failure(transport, std::move(request));
    }
};

TEST_F(SocialTransportTest, TheExchangeCarriesTheTokenTheJsonBodyAndTheCallersHeaders)
{
    // The header name is in lower case here and is looked up in mixed case below, which shows that
    // the lookup ignores case.
    server.on("POST", "/2/items", [](const RecordedRequest&) {
        return answer(201, R"({"data":{"id":"7"}})", {{"x-restli-id", "urn:li:share:7"}});
    });
    SocialRequest request = call(QStringLiteral("https://api.x.com/2/items?mode=now"), true);
    request.token = QStringLiteral("t0ken");
    // The token may go to api.x.com only because the request names the platform that owns this
    // host.
    request.platform = SocialPlatform::x;
    request.method = "POST";
    request.json = QJsonObject{{QStringLiteral("text"), QStringLiteral("Fog at the pier / 6 a.m.")}};
    // The content type is spelled differently from what a JSON body would get by default, so the
    // check below can tell whose header was sent.
    request.headers = {{"content-type", "application/json; charset=UTF-8"}, {"X-Extra", "1"}};
    const SocialResponse result = run(transport, request);
    EXPECT_EQ(result.value, (QJsonObject{{"data", QJsonObject{{"id", "7"}}}}));
    EXPECT_EQ(result.response.status, 201);
    EXPECT_EQ(result.response.header("X-RestLi-Id"), "urn:li:share:7");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& sent = requests.front();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.query.queryItemValue("mode"), "now");
    EXPECT_EQ(sent.header("host"), "api.x.com");
    EXPECT_EQ(sent.header("authorization"), "Bearer t0ken");
    EXPECT_EQ(sent.header("content-type"), "application/json; charset=UTF-8") << "the caller's header wins";
    EXPECT_EQ(sent.header("x-extra"), "1");
    EXPECT_EQ(sent.body, R"({"text":"Fog at the pier / 6 a.m."})") << "compact JSON";

    // A caller's Authorization replaces the bearer token.
    request.headers = {{"AUTHORIZATION", "Basic abc"}};
    // run() takes the request by value, so the first call left this one whole. Only the headers
    // differ; the token is still set and has to give way.
    run(transport, request);
    EXPECT_EQ(server.requests().back().header("authorization"), "Basic abc");
}

// A failing status is uncertain when the call publishes and the status leaves the outcome open:
// 408, 409, 425, 500 and 503 in this table. So 409 is uncertain for a publishing call and certain
// for a reading one, while 400, 404, 422 and 429 stay certain even when publishing.
TEST_F(SocialTransportTest, AFailingStatusCarriesItsSentenceItsStatusAndTheProviderCode)
{
    const struct {
        int status;
        QByteArray body;
        bool publishes;
        QString sentence;
        bool uncertain;
        // Set only for a text `code` inside an `error` object. The number 190, a `code` at the top
        // level and an `error` that is itself text all give none, and so does a body that is empty
        // or not JSON.
        std::optional<QString> providerCode;
    } cases[] = {
        {401, R"({"error":{"code":"unauthorized"}})", false, declined, false, "unauthorized"},
        {403, R"({"error":{"code":"scope_not_authorized","message":"no"}})", true, declined, false, "scope_not_authorized"},
        {403, R"({"error":{"code":190}})", true, declined, false, std::nullopt},
        {400, R"({"code":"x"})", true, "The social service returned HTTP 400.", false, std::nullopt},
        {404, "", true, "The social service returned HTTP 404.", false, std::nullopt},
        {422, R"({"error":"bad"})", true, "The social service returned HTTP 422.", false, std::nullopt},
        {429, "", true, "The platform reached a rate limit. Wait before retrying.", false, std::nullopt},
        {503, R"({"error":{"code":"busy"}})", true, "The social service returned HTTP 503.", true, "busy"},
        {503, "", false, "The social service returned HTTP 503.", false, std::nullopt},
        {500, "not json", true, "The social service returned HTTP 500.", true, std::nullopt},
        {408, "", true, "The social service returned HTTP 408.", true, std::nullopt},
        {409, "", true, "The social service returned HTTP 409.", true, std::nullopt},
        {425, "", true, "The social service returned HTTP 425.", true, std::nullopt},
        {409, "", false, "The social service returned HTTP 409.", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " " << c.body.constData() << (c.publishes ? " publishing" : ""));
        SocialRequest request = call(QStringLiteral("https://api.example.com/answer"), c.publishes);
        request.expectsJSON = false; // plays no part in a failing status
        const SocialRequestError error = failureOf(answer(c.status, c.body), request);
        EXPECT_EQ(error.errorDescription(), c.sentence);
        EXPECT_EQ(error.uncertain(), c.uncertain);
        EXPECT_EQ(error.statusCode(), c.status);
        EXPECT_EQ(error.providerCode(), c.providerCode);
        EXPECT_EQ(error.cause(), Cause::answer);
    }
}

// A number counts as seconds once the spaces around it are trimmed; a negative one gives no wait
// at all. A date is turned into seconds by subtracting the answer's Date: 07:30:00 less 07:28:00
// is 120. The result is kept between 0 and 86,400 seconds, so 30 October less 21 October, over
// nine days, comes out as one day.
TEST_F(SocialTransportTest, ARateLimitAnswerSaysHowLongItAskedToWait)
{
    const struct {
        QList<std::pair<QByteArray, QByteArray>> headers;
        // None means that no usable wait was given, which differs from a wait of 0 seconds.
        std::optional<std::chrono::seconds> wait;
    } cases[] = {
        {{{"Retry-After", "120"}}, std::chrono::seconds(120)},
        {{{"Retry-After", " 0 "}}, std::chrono::seconds(0)},
        {{{"Retry-After", "999999999"}}, std::chrono::seconds(24 * 60 * 60)}, // at most a day
        {{{"Retry-After", "-5"}}, std::nullopt},
        {{{"Retry-After", "soon"}}, std::nullopt},
        {{}, std::nullopt},
        // A date counts from the answer's own Date, whatever this computer's clock says.
        {{{"Retry-After", "Wed, 21 Oct 2015 07:30:00 GMT"}, {"Date", "Wed, 21 Oct 2015 07:28:00 GMT"}}, std::chrono::seconds(120)},
        // Without a readable Date it counts from the wall clock: a date long past asks for no wait.
        {{{"Retry-After", "Wed, 21 Oct 2015 07:30:00 GMT"}}, std::chrono::seconds(0)},
        {{{"Retry-After", "Wed, 21 Oct 2015 07:30:00 GMT"}, {"Date", "yesterday"}}, std::chrono::seconds(0)},
        // The obsolete forms, in either header.
        {{{"Retry-After", "Wednesday, 21-Oct-15 07:30:00 GMT"}, {"Date", "Wed, 21 Oct 2015 07:28:00 GMT"}}, std::chrono::seconds(120)},
        {{{"Retry-After", "Wed Oct 21 07:30:00 2015"}, {"Date", "Wed, 21 Oct 2015 07:28:00 GMT"}}, std::chrono::seconds(120)},
        {{{"Retry-After", "Thu Oct  1 07:30:00 2015"}, {"Date", "Thursday, 01-Oct-15 07:29:00 GMT"}}, std::chrono::seconds(60)},
        {{{"Retry-After", "Wed, 21 Oct 2015 07:30:00 GMT"}, {"Date", "Wed Oct 21 07:29:30 2015"}}, std::chrono::seconds(30)},
        // Past the Date: no wait; more than a day: a day.
        {{{"Retry-After", "Wed, 21 Oct 2015 07:30:00 GMT"}, {"Date", "Wed, 21 Oct 2015 08:00:00 GMT"}}, std::chrono::seconds(0)},
        {{{"Retry-After", "Fri, 30 Oct 2015 07:30:00 GMT"}, {"Date", "Wed, 21 Oct 2015 07:28:00 GMT"}}, std::chrono::seconds(24 * 60 * 60)},
        // No HTTP date: a day that does not exist, names in another case, a numeric zone.
        {{{"Retry-After", "Sat, 31 Oct 2015 25:30:00 GMT"}, {"Date", "Wed, 21 Oct 2015 07:28:00 GMT"}}, std::nullopt},
        {{{"Retry-After", "Sat, 31 Nov 2015 07:30:00 GMT"}, {"Date", "Wed, 21 Oct 2015 07:28:00 GMT"}}, std::nullopt},
        {{{"Retry-After", "wed, 21 oct 2015 07:30:00 GMT"}, {"Date", "Wed, 21 Oct 2015 07:28:00 GMT"}}, std::nullopt},
        {{{"Retry-After", "Wed, 21 Oct 2015 07:30:00 +0000"}, {"Date", "Wed, 21 Oct 2015 07:28:00 GMT"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The row without headers needs its own label, because first() must not be called on an
        // empty list.
        SCOPED_TRACE(testing::Message() << (c.headers.isEmpty() ? QByteArray("none") : c.headers.first().second).constData());
        const SocialRequestError error = failureOf(answer(429, {}, c.headers), call(QStringLiteral("https://api.example.com/answer"), true));
        EXPECT_EQ(error.statusCode(), 429);
        EXPECT_EQ(error.retryAfter(), c.wait);
    }
}

TEST_F(SocialTransportTest, ARetryDateWithoutTheAnswersDateCountsFromTheWallClock)
{
    // Read once, before the loop. The transport reads the clock later than this, so the wait it
    // works out can only be shorter than `ahead`, provided the clock is not set back meanwhile.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        QString format;
        // Seconds from `now` to the retry date.
        int ahead;
    } cases[] = {
        {QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"), 600},
        {QStringLiteral("dddd, dd-MMM-yy hh:mm:ss 'GMT'"), 300},
        {QStringLiteral("ddd MMM dd hh:mm:ss yyyy"), 900},
    };
    for (const auto& c : cases) {
        // The C locale gives English day and month names whatever language the computer is set to.
        // The time is already in UTC, which the literal GMT in two of the formats requires.
        const QByteArray date = QLocale::c().toString(now.addSecs(c.ahead), c.format).toLatin1();
        SCOPED_TRACE(date.constData());
        const SocialRequestError error =
            failureOf(answer(429, {}, {{"Retry-After", date}}), call(QStringLiteral("https://api.example.com/answer"), true));
        // Ends the test if there is no wait, since the next lines read through the optional.
        ASSERT_TRUE(error.retryAfter().has_value());
        EXPECT_LE(error.retryAfter()->count(), c.ahead);
        // Leaves a minute for a slow run: with 600 seconds ahead, 540 to 600 passes. A date read
        // in the wrong time zone would be off by far more.
        EXPECT_GE(error.retryAfter()->count(), c.ahead - 60);
    }
}

TEST_F(SocialTransportTest, ARedirectIsAnAnswerAndIsNotFollowed)
{
    // The target would answer 200, so a followed redirect would show up as a call that did not
    // fail and as a second request.
    server.on("GET", "/elsewhere", [](const RecordedRequest&) { return answer(200, "{}"); });
    const SocialRequestError error = failureOf(answer(302, {}, {{"Location", "https://api.example.com/elsewhere"}}),
                                               call(QStringLiteral("https://api.example.com/answer"), true));
    EXPECT_EQ(error.errorDescription(), "The social service returned HTTP 302.");
    EXPECT_EQ(error.statusCode(), 302);
    // Certain although the call publishes: a redirect is not among the statuses that leave the
    // outcome open.
    EXPECT_FALSE(error.uncertain());
    EXPECT_EQ(server.requests().size(), 1u);
}

// An empty body reads as an empty object even where JSON is expected, and a body that is not JSON
// does too when the caller expects none. An array is accepted only on request and is then wrapped,
// so [1,2] becomes {"items":[1,2]}. A bare JSON text is unreadable even when arrays are accepted.
TEST_F(SocialTransportTest, ASuccessfulAnswerIsReadAsTheCallerExpects)
{
    const struct {
        int status;
        QByteArray body;
        bool expectsJSON;
        bool acceptsArray;
        bool publishes;
        std::optional<QJsonObject> value; // none: unreadable
    } cases[] = {
        {204, "", true, false, false, QJsonObject{}},
        {200, "", true, false, true, QJsonObject{}},
        {200, "not json", false, false, true, QJsonObject{}},
        {200, R"({"id":"1"})", true, false, false, QJsonObject{{"id", "1"}}},
        {200, "[1,2]", true, true, false, QJsonObject{{"items", QJsonArray{1, 2}}}},
        {200, "[1,2]", true, false, true, std::nullopt},
        {200, "[1,2]", true, false, false, std::nullopt},
        {200, "not json", true, true, false, std::nullopt},
        {200, R"("text")", true, true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " " << c.body.constData() << (c.expectsJSON ? " expecting JSON" : "")
                                        << (c.acceptsArray ? " taking an array" : "") << (c.publishes ? " publishing" : ""));
        // The row is copied into the handler, which stays registered after this turn of the loop.
        server.on("GET", "/answer", [c](const RecordedRequest&) { return answer(c.status, c.body); });
        SocialRequest request = call(QStringLiteral("https://api.example.com/answer"), c.publishes);
        request.expectsJSON = c.expectsJSON;
        request.acceptsArray = c.acceptsArray;
        if (c.value) {
            EXPECT_EQ(run(transport, request).value, *c.value);
            continue;
        }
        const SocialRequestError error = failure(transport, request);
        EXPECT_EQ(error.errorDescription(), unreadable);
        // The service reported success and only its body could not be read, so a publishing call
        // may well have taken effect.
        EXPECT_EQ(error.uncertain(), c.publishes);
        // The status was 200, yet the error carries none: a status is reported for an answer that
        // failed, not for one that could not be read.
        EXPECT_EQ(error.statusCode(), std::nullopt);
        EXPECT_EQ(error.providerCode(), std::nullopt);
    }
}

// The five addresses break one rule each: plain http, no scheme, a user name, a password without a
// user name, and an explicit port. All are refused before anything is sent, so the error is
// certain even though the calls publish.
TEST_F(SocialTransportTest, AnAddressThatIsNotPlainHttpsSendsNothing)
{
    for (const QString& url : {QStringLiteral("http://api.example.com/answer"), QStringLiteral("api.example.com/answer"),
                              QStringLiteral("https://writer@api.example.com/answer"),
                              QStringLiteral("https://:secret@api.example.com/answer"),
                              QStringLiteral("https://api.example.com:8443/answer")}) {
        SCOPED_TRACE(url.toStdString());
        const SocialRequestError error = failure(transport, call(url, true));
        EXPECT_EQ(error.errorDescription(), "Invalid social service address.");
        EXPECT_FALSE(error.uncertain());
        EXPECT_EQ(error.cause(), Cause::invalidAddress);
    }
    // Checked once after the loop, as no address in it may have reached the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SocialTransportTest, NoAnswerLeavesAPublishingCallUncertain)
{
    // Counts on nothing listening on port 1 of this computer, so that the connection cannot be
    // opened.
    HttpClient closed(ServiceEndpoints::fromJson(R"({"hosts": {"down.example.com": "http://127.0.0.1:1"}})"));
    const SocialTransport nowhere(closed);
    // The transport does not tell a connection that never opened from one that was lost later:
    // when publishing, both are reported as uncertain.
    for (const bool publishes : {false, true}) {
        const SocialRequestError error = failure(nowhere, call(QStringLiteral("https://down.example.com/2/tweets"), publishes));
        EXPECT_EQ(error.errorDescription(), publishes ? lostWhilePublishing : unreached);
        EXPECT_EQ(error.uncertain(), publishes);
        EXPECT_EQ(error.statusCode(), std::nullopt);
        EXPECT_EQ(error.cause(), Cause::noAnswer);
    }

    // A server that stays silent longer than the call's time-out gives no answer either.
    server.on("GET", "/slow", [](const RecordedRequest&) {
        FakeResponse late = answer(200, "{}");
        // Far longer than the 200 ms the call allows, so the time-out comes first even on a slow
        // computer.
        late.delay = 3s;
        return late;
    });
    SocialRequest slow = call(QStringLiteral("https://api.example.com/slow"), true);
    slow.timeout = 200ms;
    const SocialRequestError silent = failure(transport, slow);
    EXPECT_EQ(silent.errorDescription(), lostWhilePublishing);
    EXPECT_EQ(silent.cause(), Cause::noAnswer);
}

TEST_F(SocialTransportTest, TheLiveSenderTakesAnAnswerOfFourMebibytesAndNoMore)
{
    // The limit itself and one byte more, so a comparison that is off by one fails on one side or
    // the other.
    for (const qint64 size : {SocialTransport::maximumAnswerBytes, SocialTransport::maximumAnswerBytes + 1}) {
        SCOPED_TRACE(size);
        server.on("GET", "/big", [size](const RecordedRequest&) {
            FakeResponse big = answer(200, QByteArray(size, 'x'));
            big.contentType = "application/octet-stream"; // sent as it is, never compressed
            return big;
        });
        SocialRequest request = call(QStringLiteral("https://api.example.com/big"));
        // The body is no JSON. If JSON were expected, the largest allowed answer would fail as
        // unreadable and the limit would go untested.
        request.expectsJSON = false;
        if (size == SocialTransport::maximumAnswerBytes) {
            EXPECT_EQ(run(transport, request).response.body.size(), size);
        } else {
            const SocialRequestError error = failure(transport, request);
            // An answer over the limit is dropped and reported as if none had come, without the
            // status 200 it arrived with.
            EXPECT_EQ(error.errorDescription(), unreached);
            EXPECT_EQ(error.cause(), Cause::noAnswer);
        }
    }
}

TEST_F(SocialTransportTest, OurCancellationIsUncertainOnlyOnceThePublishingCallWentOut)
{
    server.on("POST", "/slow", [](const RecordedRequest&) {
        FakeResponse late = answer(200, "{}");
        // Holds the answer back long enough for the cancellation to arrive while the call is still
        // waiting.
        late.delay = 3s;
        return late;
    });
    SocialRequest request = call(QStringLiteral("https://api.example.com/slow"), true);
    request.method = "POST";
    // Cancelled once the call has reached the service, however long the connection took to open.
    QTimer watch(request.cancellation.notifier());
    // The copied token shares its state with the one in the request, so cancelling the copy
    // cancels the call.
    QObject::connect(&watch, &QTimer::timeout, [&, token = request.cancellation] {
        if (!server.requests().empty())
            token.cancel();
    });
    // Has to start before failure(), which does not return until the call has ended; the timer
    // fires while that call is being awaited.
    watch.start(10);
    const SocialRequestError midway = failure(transport, request);
    // Stopped so that no further tick falls into the second half of the test.
    watch.stop();
    EXPECT_EQ(midway.cause(), Cause::cancelled);
    EXPECT_TRUE(midway.uncertain());
    EXPECT_EQ(midway.errorDescription(), lostWhilePublishing);
    // Settles the count at one request, which the last check compares with.
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; }));

    // The same token, already cancelled: nothing goes out, so nothing can have taken effect.
    const SocialRequestError before = failure(transport, request);
    EXPECT_EQ(before.cause(), Cause::cancelled);
    EXPECT_FALSE(before.uncertain());
    // This is a publishing call too, but nothing was sent, so it gets the sentence that does not
    // ask the user to check the account.
    EXPECT_EQ(before.errorDescription(), unreached);
    EXPECT_EQ(server.requests().size(), 1u);
}

// A token goes out only when a platform is known, from the call or the transport, and the host
// belongs to it. Where both name one, they have to agree. Without a token the platform does not
// matter, but an address without a host is still refused.
TEST_F(SocialTransportTest, ABearerTokenGoesOnlyToTheHostsOfItsOwnPlatform)
{
    server.on("GET", "/me", [](const RecordedRequest&) { return answer(200, "{}"); });
    // Supplies LinkedIn as the platform for calls that name none. The transport it was made from
    // stays unbound, as the row without a platform shows.
    const SocialTransport linkedIn = transport.forPlatform(SocialPlatform::linkedin);
    const struct {
        const char* name;
        // A reference, so both transports have to outlive the table.
        const SocialTransport& through;
        QString url;
        std::optional<QString> token;
        std::optional<SocialPlatform> platform;
        bool sent;
    } cases[] = {
        {"its own API", transport, "https://api.x.com/me", "t", SocialPlatform::x, true},
        {"another platform's API", transport, "https://api.linkedin.com/me", "t", SocialPlatform::x, false},
        {"a host of no platform", transport, "https://api.example.com/me", "t", SocialPlatform::x, false},
        {"no platform named", transport, "https://api.x.com/me", "t", std::nullopt, false},
        {"the transport's platform, its upload host", linkedIn, "https://www.linkedin.com/me", "t", std::nullopt, true},
        {"a call naming another platform than the transport's", linkedIn, "https://api.x.com/me", "t", SocialPlatform::x, false},
        {"no token goes anywhere", transport, "https://api.example.com/me", std::nullopt, std::nullopt, true},
        {"no host at all", transport, "https:///me", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server's record grows over the whole test, so each row is measured against the count
        // just before it.
        const size_t before = server.requests().size();
        SocialRequest request = call(c.url);
        request.token = c.token;
        request.platform = c.platform;
        if (c.sent) {
            EXPECT_NO_THROW(run(c.through, request));
            EXPECT_EQ(server.requests().size(), before + 1);
            continue;
        }
        const SocialRequestError error = failure(c.through, request);
        EXPECT_EQ(error.errorDescription(), "Invalid social service address.");
        EXPECT_EQ(error.cause(), Cause::invalidAddress);
        EXPECT_FALSE(error.uncertain());
        EXPECT_EQ(server.requests().size(), before) << "nothing is sent";
    }
}

TEST_F(SocialTransportTest, EachFaultOfAServiceThatTookTheRequestHasItsFailureClass)
{
    // Stays registered throughout. A fault set with failNext() takes its place for one request,
    // and the last call of the test gets this answer again.
    server.on("POST", "/2/tweets", [](const RecordedRequest&) { return answer(201, R"({"data":{"id":"1"}})"); });
    const struct {
        test::Fault fault;
        bool publishes;
        QString sentence;
        bool uncertain;
        // Empty where no answer arrived; the 503 rows have one because the server did reply.
        std::optional<int> status;
        Cause cause;
    } cases[] = {
        {test::Fault::serverError, true, "The social service returned HTTP 503.", true, 503, Cause::answer},
        {test::Fault::serverError, false, "The social service returned HTTP 503.", false, 503, Cause::answer},
        {test::Fault::noAnswer, true, lostWhilePublishing, true, std::nullopt, Cause::noAnswer},
        {test::Fault::noAnswer, false, unreached, false, std::nullopt, Cause::noAnswer},
        // The network stack would send the request again on a new connection: a post that went
        // out once must not go out twice, so a publishing call fails as uncertain instead.
        {test::Fault::dropConnection, true, lostWhilePublishing, true, std::nullopt, Cause::noAnswer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.fault) << (c.publishes ? " publishing" : ""));
        const size_t before = server.requests().size();
        server.failNext("POST", "/2/tweets", c.fault);
        SocialRequest request = call(QStringLiteral("https://api.example.com/2/tweets"), c.publishes);
        request.method = "POST";
        request.json = QJsonObject{{"text", "Fog at the pier."}};
        // Bounds the wait in the rows where the server stays silent.
        request.timeout = 300ms;
        const SocialRequestError error = failure(transport, request);
        EXPECT_EQ(error.errorDescription(), c.sentence);
        EXPECT_EQ(error.uncertain(), c.uncertain);
        EXPECT_EQ(error.statusCode(), c.status);
        EXPECT_EQ(error.cause(), c.cause);
        // Exactly one more request: none would mean that the call failed before it was sent, two
        // that it was sent again.
        EXPECT_EQ(server.requests().size(), before + 1) << "the service read the request";
    }
    // The fault is spent: the next request is answered.
    SocialRequest request = call(QStringLiteral("https://api.example.com/2/tweets"), true);
    request.method = "POST";
    EXPECT_EQ(run(transport, request).value["data"].toObject()["id"], "1");
}

// A file body and its progress go through to the exchange; a file that cannot be sent keeps its
// own sentence and, since no answer could come of it, leaves a publishing call certain.
TEST_F(SocialTransportTest, AFileBodyGoesOutWithItsProgressAndAnUnreadableFileSaysSo)
{
    // Left uninitialised because the loop below sets every byte.
    QByteArray content(300 * 1024, Qt::Uninitialized);
    // The i / 7 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256 is
    // 36, where i * 31 alone would give 0 for both. A slice taken from the wrong offset therefore
    // does not match.
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 31 + i / 7);
    QFile file(folder.file(QStringLiteral("clip.mp4")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    // Closing writes out what is still buffered, so the transport finds the whole file when it
    // opens it.
    file.close();
    server.on("POST", "/2/media/upload", [](const RecordedRequest&) { return answer(204); });
    SocialRequest request = call(QStringLiteral("https://api.x.com/2/media/upload"), true);
    request.method = "POST";
    request.platform = SocialPlatform::x;
    // Starts at byte 1000 and takes 204,800 of the 307,200 bytes, ending at 205,800. The slice
    // touches neither end of the file, so a wrong offset or length shows in the body.
    request.fileBody = HttpFileBody{file.fileName(), 1000, 200 * 1024};
    qint64 reached = 0;
    // Notes the total once all of it is sent. The total has to be the length of the slice, not the
    // size of the file.
    request.uploadProgress = [&reached](qint64 sent, qint64 total) {
        if (sent == total)
            reached = total;
    };
    run(transport, request);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 200 KiB of bytes.
    EXPECT_TRUE(server.requests().back().body == content.mid(1000, 200 * 1024));
    EXPECT_EQ(reached, 200 * 1024);

    request.fileBody = HttpFileBody{folder.file(QStringLiteral("gone.mp4"))};
    const SocialRequestError error = failure(transport, request);
    EXPECT_EQ(error.message(), QStringLiteral("The file “gone.mp4” could not be opened."));
    EXPECT_EQ(error.cause(), Cause::unreadableFile);
    EXPECT_FALSE(error.uncertain());
    // Still the one request from the first half: the missing file was noticed before anything
    // reached the server.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(SocialTransport, TheFormBodyIsInCodePointOrderOfItsKeys)
{
    // U+E000 sorts before U+10000 by code point, after it in UTF-16 units.
    const QMap<QString, QString> values{{QStringLiteral("b"), QStringLiteral("x y")},
                                        {QStringLiteral("a"), QStringLiteral("1+1")},
                                        {QString::fromUcs4(U"\U00010000"), QStringLiteral("2")},
                                        {QString(QChar(0xE000)), QStringLiteral("1")}};
    // A space becomes %20 and not a plus sign, and a real plus becomes %2B, so the two cannot be
    // confused. Keys are encoded as UTF-8 like values. The map itself would put U+10000 first, as
    // its leading unit 0xD800 is below 0xE000, so the keys have to be sorted again.
    EXPECT_EQ(SocialTransport::formBody(values), "a=1%2B1&b=x%20y&%EE%80%80=1&%F0%90%80%80=2");
}

TEST(SocialTransport, AnInjectedSendGetsTheExchangeAndAnyOfItsFailuresIsNoAnswer)
{
    // The send function below refers to this list and to `fail`, so both are declared before the
    // transport that holds it.
    std::vector<HttpRequest> sent;
    bool fail = false;
    SocialTransport transport([&](HttpRequest request) -> QCoro::Task<HttpResponse> {
        // Recorded before the throw, so a failing attempt counts as well.
        sent.push_back(request);
        // Not an error type of the transport's own, so the check below proves that it is
        // translated.
        if (fail)
            throw std::runtime_error("the line went dead");
        co_return HttpResponse{200, {}, R"({"ok":true})", request.url};
    });
    SocialRequest request = call(QStringLiteral("https://upload.example.com/part?n=1"));
    request.method = "PUT";
    request.body = "raw bytes";
    request.headers = {{"Content-Type", "image/png"}};
    request.timeout = 120s;
    // The call goes through a copy, which has to carry the injected send function with it.
    const SocialTransport copy = transport;
    EXPECT_EQ(run(copy, request).value, (QJsonObject{{"ok", true}}));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "PUT");
    EXPECT_EQ(sent[0].url, request.url);
    EXPECT_EQ(sent[0].body, "raw bytes");
    EXPECT_EQ(sent[0].headers, (HttpHeaders{{"Content-Type", "image/png"}})) << "no token, no header of the transport's own";
    // The request's time-out is handed on as the idle limit of the exchange.
    EXPECT_EQ(sent[0].idleLimit, 120s);

    fail = true;
    const SocialRequestError error = failure(transport, request);
    // The request does not publish, hence this sentence and not the one about a connection lost
    // during publishing.
    EXPECT_EQ(error.errorDescription(), unreached);
    EXPECT_EQ(error.cause(), Cause::noAnswer);
    EXPECT_EQ(sent.size(), 2u) << "sent once, never retried";
}

} // namespace
