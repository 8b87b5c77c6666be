/*
 * Runs JsonExchange against a scripted sender and checks both the request it builds and the way an
 * outcome is reported. A test fills in a call, sets the reply and awaits the exchange; the
 * sender's record then shows what would have gone out. An outcome is either an answer or a thrown
 * JsonExchangeError, whose kind and kept response are compared with a table of cases.
 */
#include "platform/http/JsonExchange.h"

#include "support/TestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quillmere;
using namespace std::chrono_literals;
using Kind = JsonExchangeError::Kind;

namespace {

// An exchange whose sender records each request and answers with `reply` (or throws without one).
struct Scripted {
    std::vector<HttpRequest> sent;
    std::optional<HttpResponse> reply;
    // The sender holds this object's address, so a Scripted must stay where it was built: the
    // exchange of a copy would still record into the first one.
    JsonExchange exchange{[this](HttpRequest request) -> QCoro::Task<HttpResponse> {
        // Recorded before the reply is looked at, so a request that then gets no answer still
        // counts as sent.
        sent.push_back(request);
        if (!reply)
            throw std::runtime_error("the line went dead");
        co_return *reply;
    }};
};

HttpResponse reply(int status, QByteArray body = {}, HttpHeaders headers = {})
{
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

JsonCall call(const QString& url)
{
    JsonCall c;
    c.url = QUrl(url);
    return c;
}

// Awaits a call that must fail and hands back its error. Only JsonExchangeError is caught, so the
// sender's own runtime_error leaking through would end the test. After an unexpected success the
// returned noAnswer is a filler; the recorded failure fails the test even where a row expects that
// kind.
JsonExchangeError failure(const JsonExchange& exchange, JsonCall c)
{
    try {
        test::await(exchange.exchange(std::move(c)));
    } catch (const JsonExchangeError& error) {
        return error;
    }
    ADD_FAILURE() << "the exchange did not fail";
    return JsonExchangeError(Kind::noAnswer, {});
}

TEST(JsonExchange, TheRequestCarriesTheBearerTheJsonBodyAndTheCallersHeadersLast)
{
    Scripted fake;
    fake.reply = reply(200, R"({"ok":true})");
    JsonCall c = call(QStringLiteral("https://api.example.com/v1/items?n=1"));
    c.method = "POST";
    c.token = QStringLiteral("k3y");
    c.json = QJsonObject{{"q", "C++"}};
    c.headers = {{"content-type", "application/json; charset=UTF-8"}, {"Accept", "text/plain"}};
    c.timeout = 20s;
    c.sendOnce = true;
    const JsonAnswer answer = test::await(fake.exchange.exchange(c));
    EXPECT_EQ(answer.value, (QJsonObject{{"ok", true}}));
    ASSERT_EQ(fake.sent.size(), 1u);
    const HttpRequest& sent = fake.sent.front();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, c.url);
    EXPECT_EQ(sent.body, R"({"q":"C++"})");
    // The whole list is compared, so a second content type in other letter case, or another Accept
    // next to the caller's, would fail here.
    EXPECT_EQ(sent.headers, (HttpHeaders{{"Authorization", "Bearer k3y"},
                                         {"content-type", "application/json; charset=UTF-8"},
                                         {"Accept", "text/plain"}}));
    EXPECT_EQ(sent.idleLimit, 20s);
    EXPECT_TRUE(sent.sendOnce);

    // A GET goes out plainly whatever the call asks.
    c.method = "GET";
    test::await(fake.exchange.exchange(c));
    EXPECT_FALSE(fake.sent.back().sendOnce);
}

TEST(JsonExchange, EachFailureHasItsKindAndAFailingStatusKeepsTheAnswer)
{
    const struct {
        const char* name;
        QString url;
        std::optional<HttpResponse> reply;
        bool acceptsArray;
        bool cancelled;
        std::optional<Kind> kind; // none: succeeds
        // How many requests reached the sender: 0 shows that the call was refused before anything
        // went out.
        size_t sent;
    } cases[] = {
        {"http", "http://api.example.com/a", reply(200), false, false, Kind::invalidAddress, 0},
        {"user", "https://me@api.example.com/a", reply(200), false, false, Kind::invalidAddress, 0},
        {"port", "https://api.example.com:8443/a", reply(200), false, false, Kind::invalidAddress, 0},
        {"cancelled first", "https://api.example.com/a", reply(200), false, true, Kind::notSent, 0},
        {"no answer", "https://api.example.com/a", std::nullopt, false, false, Kind::noAnswer, 1},
        {"429", "https://api.example.com/a", reply(429, R"({"error":{"code":"slow"}})", {{"Retry-After", "5"}}),
         false, false, Kind::status, 1},
        {"302", "https://api.example.com/a", reply(302), false, false, Kind::status, 1},
        {"not JSON", "https://api.example.com/a", reply(200, "<html>"), false, false, Kind::unreadable, 1},
        {"array refused", "https://api.example.com/a", reply(200, "[1]"), false, false, Kind::unreadable, 1},
        {"array taken", "https://api.example.com/a", reply(200, "[1]"), true, false, std::nullopt, 1},
        {"empty body", "https://api.example.com/a", reply(204), false, false, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted fake;
        fake.reply = c.reply;
        JsonCall request = call(c.url);
        request.acceptsArray = c.acceptsArray;
        if (c.cancelled)
            request.cancellation.cancel();
        if (!c.kind) {
            EXPECT_NO_THROW(test::await(fake.exchange.exchange(request)));
        } else {
            const JsonExchangeError error = failure(fake.exchange, request);
            EXPECT_EQ(error.kind(), *c.kind);
            EXPECT_FALSE(error.message().contains(QLatin1String("/a"))) << "the path is never told";
            if (*c.kind == Kind::status) {
                // Stops here when no response was kept, because the next lines dereference it.
                ASSERT_TRUE(error.response().has_value());
                EXPECT_EQ(error.response()->status, c.reply->status);
                EXPECT_EQ(error.response()->body, c.reply->body);
            } else {
                EXPECT_FALSE(error.response().has_value());
            }
        }
        EXPECT_EQ(fake.sent.size(), c.sent);
    }
    EXPECT_EQ(JsonExchange::errorCode(R"({"error":{"code":"slow"}})"), QStringLiteral("slow"));
    // A code that is a number reads as no code; it is not turned into "7".
    EXPECT_EQ(JsonExchange::errorCode(R"({"error":{"code":7}})"), std::nullopt);
}

} // namespace
