/*
 * Checks how the writing and image providers are picked from settings and a JSON model catalog,
 * and how a provider request ends in a JSON object or in a failure with a fixed sentence. The
 * first tests decode a catalog, combine it with settings and an optional model override, and
 * compare the resulting choice. The transport tests share a fixture whose client reaches a fake
 * server under the name api.openai.com: a test sets the reply, sends the request, then reads the
 * sentence, the error kind or the recorded requests. Size and time limits travel with each call,
 * so a test can isolate one cause.
 */
#include "providers/WritingProviders.h"

#include "support/ErrorText.h"
#include "support/FakeHttpServer.h"
#include "support/TestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::providers;
using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;
using test::RecordedRequest;

namespace {

// The extra member of the Gemini model and the unknown top-level null must both be ignored by the
// decoder, and the empty OpenAI list must be accepted. The broken-catalog test cuts pieces out of
// this text by exact match, so a change of spacing or order here has to be repeated there.
const QByteArray catalogJson = R"({
  "defaults": {"provider": "gemini", "anthropicModel": "claude-a", "openaiModel": "gpt-a",
               "geminiModel": "gemini-a", "imageProvider": "gemini", "openaiImageModel": "img-o",
               "geminiImageModel": "img-g", "anthropicWorkspaceId": "wrkspc_default"},
  "anthropic": [{"id": "claude-a", "name": "Claude A"}],
  "openai": [],
  "gemini": [{"id": "gemini-a", "name": "Gemini A", "extra": 1}],
  "openaiImage": [{"id": "img-o", "name": "Image O"}],
  "geminiImage": [{"id": "img-g", "name": "Image G"}],
  "somethingElse": null
})";

// Text that does not parse gives an empty object, so a typo in a case would quietly turn it into
// "no settings at all".
QJsonObject settings(const char* json) { return QJsonDocument::fromJson(json).object(); }

} // namespace

TEST(ModelCatalog, TheShippedCatalogDecodesWithADefaultForEverySettingThatPassesTheModelRule)
{
    const std::optional<ProviderCatalog> catalog = ProviderCatalog::load();
    ASSERT_TRUE(catalog);
    // validModel hands an accepted id back unchanged and throws for a refused one, so the
    // comparison covers both outcomes. The key is printed because the loop gives no other hint
    // which default failed.
    for (const char* key : {"anthropicModel", "openaiModel", "geminiModel", "openaiImageModel", "geminiImageModel"})
        EXPECT_EQ(validModel(catalog->defaultValue(key)), catalog->defaultValue(key)) << key;
    for (const auto* list : {&catalog->anthropic, &catalog->openai, &catalog->gemini, &catalog->openaiImage, &catalog->geminiImage}) {
        // A demand on the shipped data, not on the decoder: decoding accepts an empty list, as the
        // OpenAI list of the test catalog shows.
        EXPECT_FALSE(list->isEmpty());
        for (const ProviderCatalog::Model& model : *list)
            EXPECT_EQ(validModel(model.id), model.id);
    }
    EXPECT_EQ(providerKeyFromRaw(catalog->defaultValue("provider")), ProviderKey::anthropic);
}

TEST(ModelCatalog, AnyMissingOrMistypedPartMeansNoCatalog)
{
    const std::optional<ProviderCatalog> good = ProviderCatalog::decode(catalogJson);
    ASSERT_TRUE(good);
    // The model compares equal with id and name alone, which shows that its third member was
    // dropped and did not spoil the decoding.
    EXPECT_EQ(good->gemini, (QList<ProviderCatalog::Model>{{"gemini-a", "Gemini A"}}));
    EXPECT_TRUE(good->openai.isEmpty());
    EXPECT_EQ(good->defaultValue("openaiModel"), "gpt-a");

    // Each case makes one replacement in the good catalog and leaves the JSON well formed. The
    // first one removes the comma together with the list, so the refusal comes from the missing
    // part and not from a syntax error.
    const struct {
        const char* name;
        QByteArray from;
        QByteArray to;
    } broken[] = {
        {"geminiImage missing", R"("geminiImage": [{"id": "img-g", "name": "Image G"}],)", ""},
        {"a model without name", R"({"id": "claude-a", "name": "Claude A"})", R"({"id": "claude-a"})"},
        {"null in place of an array", R"("openai": [])", R"("openai": null)"},
        {"a default that is not text", R"("provider": "gemini")", R"("provider": 3)"},
        {"a model that is not an object", R"("openai": [])", R"("openai": ["gpt"])"},
    };
    for (const auto& c : broken) {
        QByteArray json = catalogJson;
        // Without this check, a piece of text that no longer occurs would leave the catalog
        // intact, and the failure below would wrongly point at the decoder.
        ASSERT_TRUE(json.contains(c.from)) << c.name;
        json.replace(c.from, c.to);
        EXPECT_FALSE(ProviderCatalog::decode(json)) << c.name;
    }
    // Valid JSON, but the top level has to be an object.
    EXPECT_FALSE(ProviderCatalog::decode("[]"));
}

TEST(WritingProvidersSettings, SettingsWinOverCatalogDefaultsWhenTheyAreText)
{
    const std::optional<ProviderCatalog> catalog = ProviderCatalog::decode(catalogJson);
    // The rules behind the rows: a setting counts when it is text, even empty text, and otherwise
    // the catalog default applies. With {"provider": 1} the number is skipped and the catalog's
    // gemini is used; with {"provider": ""} the empty text wins, names no writer, and the choice
    // ends at anthropic instead of gemini.
    const struct {
        const char* name;
        QJsonObject settings;
        // Replaces the model of the chosen writer and nothing else: the image model keeps its own
        // source. It still passes through the move from a retired Claude model, so
        // claude-fable-5-1 becomes claude-fable-5-2 here as well, while under openai the same name
        // stays as it is.
        std::optional<QString> modelOverride;
        std::optional<ProviderCatalog> catalog;
        ProviderKey writing;
        QString model;
        // Falls back to openai, unlike the writer, which falls back to anthropic. The match is
        // exact, so "Gemini" with a capital does not select gemini.
        ProviderKey image;
        QString imageModel;
        // Copied as it was entered, spaces included. Its form is checked later, when the Anthropic
        // headers are built.
        QString workspace;
    } cases[] = {
        {"catalog defaults", {}, {}, catalog, ProviderKey::gemini, "gemini-a", ProviderKey::gemini, "img-g", "wrkspc_default"},
        {"no catalog", {}, {}, std::nullopt, ProviderKey::anthropic, "", ProviderKey::openai, "", ""},
        {"apify is not a writer", settings(R"({"provider": "apify"})"), {}, catalog, ProviderKey::anthropic, "claude-a",
         ProviderKey::gemini, "img-g", "wrkspc_default"},
        {"x is not a writer", settings(R"({"provider": "x"})"), {}, catalog, ProviderKey::anthropic, "claude-a",
         ProviderKey::gemini, "img-g", "wrkspc_default"},
        {"empty provider", settings(R"({"provider": ""})"), {}, catalog, ProviderKey::anthropic, "claude-a",
         ProviderKey::gemini, "img-g", "wrkspc_default"},
        {"a number counts as absent", settings(R"({"provider": 1, "geminiModel": true})"), {}, catalog, ProviderKey::gemini,
         "gemini-a", ProviderKey::gemini, "img-g", "wrkspc_default"},
        {"an empty text wins", settings(R"({"provider": "openai", "openaiModel": "", "anthropicWorkspaceId": ""})"), {},
         catalog, ProviderKey::openai, "", ProviderKey::gemini, "img-g", ""},
        {"openai with no model anywhere", settings(R"({"provider": "openai", "imageProvider": "openai"})"), {}, std::nullopt,
         ProviderKey::openai, "", ProviderKey::openai, "", ""},
        {"retired model moves on", settings(R"({"provider": "anthropic", "anthropicModel": "claude-fable-5-1"})"), {},
         catalog, ProviderKey::anthropic, "claude-fable-5-2", ProviderKey::gemini, "img-g", "wrkspc_default"},
        {"retired model through the override", settings(R"({"provider": "anthropic"})"), QString("claude-fable-5-1"),
         catalog, ProviderKey::anthropic, "claude-fable-5-2", ProviderKey::gemini, "img-g", "wrkspc_default"},
        {"openai keeps that name", settings(R"({"provider": "openai", "openaiModel": "claude-fable-5-1"})"), {}, catalog,
         ProviderKey::openai, "claude-fable-5-1", ProviderKey::gemini, "img-g", "wrkspc_default"},
        {"override wins over the setting", settings(R"({"provider": "openai", "openaiModel": "gpt-b"})"), QString("gpt-c"),
         catalog, ProviderKey::openai, "gpt-c", ProviderKey::gemini, "img-g", "wrkspc_default"},
        {"Gemini with a capital is openai", settings(R"({"imageProvider": "Gemini", "openaiImageModel": "img-x"})"), {},
         catalog, ProviderKey::gemini, "gemini-a", ProviderKey::openai, "img-x", "wrkspc_default"},
        {"workspace untrimmed", settings(R"({"anthropicWorkspaceId": " wrkspc_a "})"), {}, catalog, ProviderKey::gemini,
         "gemini-a", ProviderKey::gemini, "img-g", " wrkspc_a "},
    };
    for (const auto& c : cases) {
        const WritingProviders p = WritingProviders::fromSettings(c.settings, c.modelOverride, c.catalog);
        EXPECT_EQ(p.writingProvider, c.writing) << c.name;
        EXPECT_EQ(p.writingModel, c.model) << c.name;
        EXPECT_EQ(p.imageProvider, c.image) << c.name;
        EXPECT_EQ(p.imageModel, c.imageModel) << c.name;
        EXPECT_EQ(p.anthropicWorkspace, c.workspace) << c.name;
    }
}

TEST(WritingProvidersSettings, ModelIdRule)
{
    // The bounds lie at 100 characters accepted and 101 refused. A digit may come first but a
    // hyphen may not, and the id with a final newline catches a pattern whose end anchor would let
    // one slip through.
    const struct {
        QString model;
        bool valid;
    } cases[] = {
        {"gpt-6.2-astra", true},  {"models:x_1", true},    {"9b", true},           {QString(100, 'a'), true},
        {QString(101, 'a'), false}, {"-gpt", false},        {"gpt 6", false},       {"gpt/6", false},
        {"", false},                {"gpt?x", false},       {"../etc", false},      {QString::fromUtf8("gpté"), false},
        {"gpt-6\n", false},
    };
    for (const auto& c : cases) {
        // An empty text stands for "nothing was thrown", which is why the valid cases expect an
        // empty QString.
        const QString error = test::errorOf([&] { validModel(c.model); });
        EXPECT_EQ(error, c.valid ? QString() : QString("Choose a valid model in Settings.")) << c.model.toStdString();
    }
}

TEST(WritingProvidersSettings, AnthropicHeadersCarryAValidWorkspaceOnly)
{
    const QString refused = "Enter a valid Claude workspace ID in Settings.";
    // An empty workspace is no error: the header is simply left out. Any other text must fit the
    // form exactly, so capitals in the prefix, a bare prefix, a trailing space and an overlong id
    // are refused and not repaired.
    const struct {
        QString workspace;
        QString error;
        QByteArray header;
    } cases[] = {
        {"", {}, {}},
        {"wrkspc_abc-1_X", {}, "wrkspc_abc-1_X"},
        {"WRKSPC_abc", refused, {}},
        {"wrkspc_", refused, {}},
        {"wrkspc_abc ", refused, {}},
        {"wrkspc_" + QString(121, 'a'), refused, {}},
    };
    for (const auto& c : cases) {
        WritingProviders providers;
        providers.anthropicWorkspace = c.workspace;
        HttpHeaders headers;
        EXPECT_EQ(test::errorOf([&] { headers = providers.anthropicHeaders("k-1"); }), c.error) << c.workspace.toStdString();
        // When building the headers threw, nothing was assigned to them, so there is nothing to
        // compare.
        if (!c.error.isEmpty())
            continue;
        // The comparison includes the order: key, version, and the workspace last.
        HttpHeaders expected{{"x-api-key", "k-1"}, {"anthropic-version", "2023-06-01"}};
        if (!c.header.isEmpty())
            expected.append(std::pair<QByteArray, QByteArray>("anthropic-workspace-id", c.header));
        EXPECT_EQ(headers, expected);
    }
}

namespace {

class ProviderTransport : public ::testing::Test {
protected:
    test::TempFolder folder;
    FakeHttpServer server;
    // Must stay below the folder and the server, because members are initialised in the order of
    // declaration and this initialiser uses both.
    HttpClient http{ServiceEndpoints::fromFile(server.writeEndpointsFile(folder.path(), {"api.openai.com"}))};

    // Without a body the request goes out as GET, with one as POST. The default limit of 64 bytes
    // is small enough for the size tests to hit it exactly; the five seconds are fixed, so tests
    // of another time limit call providerRequest themselves.
    QJsonObject request(std::optional<QJsonObject> body, qint64 limit = 64, CancellationToken cancel = {})
    {
        return test::await(providerRequest(http, "https://api.openai.com/v1/thing", ProviderKey::openai,
                                           {{"Authorization", "Bearer k"}}, std::move(body), limit, 5s, cancel));
    }
    QString failure(std::optional<QJsonObject> body = std::nullopt, qint64 limit = 64)
    {
        return test::errorOf([&] { request(std::move(body), limit); });
    }
    // Registered for both methods, so a test need not care whether its request has a body. Tests
    // call it repeatedly in a loop and rely on the newest reply replacing the earlier one.
    void answer(FakeResponse response)
    {
        server.on("GET", "/v1/thing", [response](const RecordedRequest&) { return response; });
        server.on("POST", "/v1/thing", [response](const RecordedRequest&) { return response; });
    }
};

// A chunked reply carries no announced length, so the client learns the size only by reading.
FakeResponse reply(int status, QByteArray body, bool chunked = false)
{
    FakeResponse response;
    response.status = status;
    response.body = std::move(body);
    response.chunked = chunked;
    return response;
}

} // namespace

TEST_F(ProviderTransport, PostsCompactJsonWithItsHeadersAndGetsWithoutABody)
{
    answer(reply(200, R"({"ok":true})"));
    EXPECT_EQ(request(QJsonObject{{"a", 1}}), (QJsonObject{{"ok", true}}));
    EXPECT_EQ(request(std::nullopt), (QJsonObject{{"ok", true}}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    // Compact form, with no spaces or line breaks.
    EXPECT_EQ(requests[0].body, R"({"a":1})");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer k");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_TRUE(requests[1].body.isEmpty());
    // A GET has no body to describe, so it must not claim a content type.
    EXPECT_FALSE(requests[1].hasHeader("content-type"));
    EXPECT_FALSE(requests[1].hasHeader("cookie"));
}

TEST_F(ProviderTransport, EveryStatusOutside2xxHasItsSentence)
{
    // The 204 row is a success by its status and fails later, because an empty body is no JSON
    // object. The other rows show that 401 and 403 share a sentence and that codes without one of
    // their own fall back to the sentence with the number.
    const struct {
        int status;
        QString error;
    } cases[] = {
        {204, "The provider returned an unreadable response."},
        {301, "OpenAI returned HTTP 301. Check your provider account."},
        {400, "OpenAI returned HTTP 400. Check your provider account."},
        {407, "OpenAI returned HTTP 407. Check your provider account."},
        {401, "OpenAI rejected the API key or its permissions."},
        {403, "OpenAI rejected the API key or its permissions."},
        {404, "OpenAI couldn’t find the selected model. Check Settings."},
        {418, "OpenAI returned HTTP 418. Check your provider account."},
        {429, "OpenAI reached a rate or spending limit."},
        {500, "OpenAI returned HTTP 500. Check your provider account."},
        {503, "OpenAI returned HTTP 503. Check your provider account."},
    };
    for (const auto& c : cases) {
        // HTTP allows no body with a 204. The others carry an error text that must not show up in
        // the sentence.
        answer(reply(c.status, c.status == 204 ? QByteArray() : QByteArray(R"({"error":"x"})")));
        EXPECT_EQ(failure(QJsonObject{}), c.error) << c.status;
    }
}

TEST_F(ProviderTransport, ARedirectIsAnsweredAsAStatusAndNeverFollowed)
{
    FakeResponse moved = reply(302, "");
    moved.headers = {{"Location", "https://api.openai.com/v1/elsewhere"}};
    answer(moved);
    // A trap: if the redirect were followed, this address would answer with a valid object, the
    // failure would be empty and a second request would be recorded.
    server.on("GET", "/v1/elsewhere", [](const RecordedRequest&) { return reply(200, "{}"); });
    EXPECT_EQ(failure(), "OpenAI returned HTTP 302. Check your provider account.");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().path, "/v1/thing");
}

TEST_F(ProviderTransport, BodiesAreCappedWhileReadingAndByTheirAnnouncedLength)
{
    // The frame around the padding takes 10 bytes, 8 before and 2 after. So 54 letters give
    // exactly 64 bytes, and the 55 below give 65, one over the fixture's default limit.
    const QByteArray exact = R"({"pad":")" + QByteArray(64 - 10, 'x') + R"("})";
    ASSERT_EQ(exact.size(), 64);
    const QByteArray over = R"({"pad":")" + QByteArray(64 - 9, 'x') + R"("})";
    const QString tooMuch = "The provider returned too much data.";
    const struct {
        const char* name;
        QByteArray body;
        bool chunked;
        QString error;
    } cases[] = {
        {"exactly the limit", exact, false, {}},
        {"exactly the limit, streamed", exact, true, {}},
        {"one byte over, announced", over, false, tooMuch},
        {"one byte over, streamed", over, true, tooMuch},
    };
    for (const auto& c : cases) {
        answer(reply(200, c.body, c.chunked));
        EXPECT_EQ(failure(), c.error) << c.name;
    }
}

TEST_F(ProviderTransport, OnlyAJsonObjectIsAnAnswer)
{
    for (const QByteArray& body : {QByteArray("[1,2]"), QByteArray("plain text"), QByteArray("\"text\""), QByteArray("")}) {
        answer(reply(200, body));
        EXPECT_EQ(failure(), "The provider returned an unreadable response.") << body.toStdString();
    }
    // Calls providerRequest directly because the fixture's helper always uses a valid address.
    EXPECT_EQ(test::errorOf([&] {
                  test::await(providerRequest(http, "not a url", ProviderKey::openai, {}, std::nullopt, 64, 5s, {}));
              }),
              "Invalid provider URL.");
}

TEST_F(ProviderTransport, CancellationAbortsASlowReply)
{
    FakeResponse slow = reply(200, "{}");
    slow.delay = 10s;
    answer(slow);
    CancellationToken cancel;
    // The lambda holds a copy of the token and the request gets another, so cancelling works only
    // because copies share their state.
    QTimer::singleShot(100, [cancel] { cancel.cancel(); });
    try {
        request(std::nullopt, 64, cancel);
        ADD_FAILURE() << "the request was not cancelled";
    } catch (const HttpError& error) {
        // The kind matters: the reply takes 10 seconds and the helper's limit is 5, so a
        // cancellation that did nothing would still end in an error, but as a timeout.
        EXPECT_EQ(error.kind(), HttpError::Kind::cancelled);
    }
}

TEST_F(ProviderTransport, TheTimeLimitEndsAReplyThatNeverCompletes)
{
    FakeResponse slow = reply(200, "{}");
    slow.delay = 10s;
    answer(slow);
    try {
        // One second against a reply delayed by ten, so the time limit is what ends the request.
        test::await(providerRequest(http, "https://api.openai.com/v1/thing", ProviderKey::openai, {}, std::nullopt, 64,
                                    1s, {}));
        ADD_FAILURE() << "the request outlived its time limit";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::timedOut);
    }
}

TEST_F(ProviderTransport, ASuccessWhoseBodyCannotBeInflatedIsAFailureNotAnEmptyAnswer)
{
    // Squeezes far past the ratio the client agrees to inflate.
    answer(reply(200, R"({"pad":")" + QByteArray(16'000'000, 'a') + R"("})"));
    // With no time limit the request ends when the reply does: squeezing and inflating 16 MB on a
    // busy machine can outlast any fixed limit, and ending on one would be a different failure.
    const QString error = test::errorOf([&] {
        // The size limit lies above the 16,000,010 bytes of the plain body, so the cap on size
        // cannot be what ends this request.
        test::await(providerRequest(http, "https://api.openai.com/v1/thing", ProviderKey::openai, {}, std::nullopt,
                                    20'000'000, 0s, {}));
    });
    EXPECT_EQ(error, "The answer from api.openai.com could not be read.");
}
