/*
 * Runs the cloud writing calls against a local fake server and checks both directions: what is
 * sent to Anthropic, OpenAI and Gemini, and what becomes of their replies. The fixture ties the
 * parts together: an endpoints file leads the HTTP client to the fake server, an in-memory store
 * holds one key per provider, and providers() bundles both with the chosen models. A test
 * registers a reply first, then awaits the call, then looks at the result or error and at the
 * recorded request. Recorded requests pile up over a whole test, so loops look at the latest one.
 */
#include "providers/CloudWriting.h"

#include "support/ErrorText.h"
#include "support/FakeHttpServer.h"
#include "support/TestSupport.h"
#include "support/fakes/MemorySecretStore.h"
#include "providers/WritingInstructions.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::providers;
using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;
using test::RecordedRequest;

namespace {

// Bytes that are not a JSON object come out as an empty object, so a malformed request body shows
// up as a failed comparison and not as a crash.
QJsonObject object(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }
// QJsonObject keeps its keys sorted and the compact form has no spaces, so equal objects give
// equal bytes; the draft test relies on this when it compares the sent input as text.
QByteArray text(const QJsonObject& value) { return QJsonDocument(value).toJson(QJsonDocument::Compact); }

// The reply shape of each provider around the model's text.
QByteArray anthropicReply(const QString& modelText)
{
    // The stop reason counts as well as the text: with max_tokens in its place, even a complete
    // answer is refused.
    return text({{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", modelText}}}}, {"stop_reason", "end_turn"}});
}
QByteArray openaiReply(const QString& modelText)
{
    // A status of incomplete is refused, whatever the output holds.
    return text({{"status", "completed"},
                 {"output", QJsonArray{QJsonObject{{"type", "message"},
                                                   {"content", QJsonArray{QJsonObject{{"type", "output_text"}, {"text", modelText}}}}}}}});
}
QByteArray geminiReply(const QString& modelText)
{
    return text({{"candidates", QJsonArray{QJsonObject{
                                    {"content", QJsonObject{{"parts", QJsonArray{QJsonObject{{"text", modelText}}}}}}}}}});
}
QByteArray interactionReply(const QString& modelText)
{
    // This family reports progress in its status: the same shape with in_progress is treated as
    // unfinished even when it already carries text.
    return text({{"status", "complete"},
                 {"steps", QJsonArray{QJsonObject{{"type", "model_output"},
                                                  {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", modelText}}}}}}}});
}

// Encodes a tiny picture with Qt's own writer, giving a file that really decodes. A Qt
// installation without a plugin for the format fails at the check below, which names the format.
QByteArray imageBytes(const char* format)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

const QByteArray gifBytes = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");

// GoogleTest builds a new fixture for each test, so deleted keys, registered replies and recorded
// requests do not carry over from one test to the next.
class CloudWritingTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    FakeHttpServer server;
    // Uses folder and server, which therefore have to be declared above it: members are built in
    // order of declaration and destroyed in reverse, so the client is also gone before the server
    // it talks to.
    HttpClient http{ServiceEndpoints::fromFile(server.writeEndpointsFile(
        folder.path(), {"api.anthropic.com", "api.openai.com", "generativelanguage.googleapis.com"}))};
    MemorySecretStore secrets;

    // Gives the three providers different keys, so that a request carrying the wrong provider's
    // key is noticed.
    void SetUp() override
    {
        for (const auto& [provider, key] : {std::pair{ProviderKey::anthropic, "sk-ant"}, std::pair{ProviderKey::openai, "sk-oai"},
                                            std::pair{ProviderKey::gemini, "g-key"}})
            test::await(saveProviderKey(secrets, provider, key, true));
    }

    // The result holds plain pointers to the fixture's store and client, so it must not be used
    // after the test ends. The image provider is set separately from the writing provider, and
    // tests that don't ask for images can leave it at its default.
    WritingProviders providers(ProviderKey provider, const QString& model, ProviderKey image = ProviderKey::openai,
                               const QString& imageModel = "gpt-6-image")
    {
        WritingProviders p;
        p.writingProvider = provider;
        p.writingModel = model;
        p.imageProvider = image;
        p.imageModel = imageModel;
        p.secrets = &secrets;
        p.http = &http;
        return p;
    }

    // Every path of every provider answers `body` with `status`.
    void answer(const QByteArray& body, int status = 200, std::chrono::milliseconds delay = 0ms, bool chunked = false,
                const QByteArray& contentType = "application/json")
    {
        FakeResponse response;
        response.contentType = contentType;
        response.status = status;
        response.body = body;
        response.delay = delay;
        // A chunked reply announces no total length, so a size limit can only take effect while
        // the body is being read.
        response.chunked = chunked;
        // The generateContent paths contain the model name, and only these two models are covered.
        // A test with another Gemini model outside the interactions family has to register its own
        // path, as the first test does. Calling answer() again replaces the earlier reply, which
        // the loops over cases depend on.
        for (const QString path : {"/v1/messages", "/v1/responses", "/v1beta/interactions", "/v1/images/generations",
                                   "/v1beta/models/gemini-3.5-flash:generateContent",
                                   "/v1beta/models/gemini-3.5-image:generateContent"})
            server.on("POST", path, [response](const RecordedRequest&) { return response; });
    }

    // Waits for the whole exchange and lets a failure through as an exception. The default
    // arguments are the instructions and input that the expected bodies in the first test spell
    // out, so the two have to change together.
    QJsonObject write(const WritingProviders& p, const QString& instructions = "Be brief.", const QJsonObject& input = {{"brief", "Hi"}})
    {
        return test::await(cloudObject(p, instructions, input));
    }
    QString writeError(const WritingProviders& p) { return test::errorOf([&] { write(p); }); }
    RecordedRequest only()
    {
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? RecordedRequest{} : requests.back();
    }
};

} // namespace

// Besides the contents of each request, this fixes how a Gemini model name picks its interface:
// only names starting with "gemini-4-", in lower case and with the second hyphen, use
// interactions. So gemini-4, gemini-40-pro and Gemini-4-x all go to generateContent.
TEST_F(CloudWritingTest, EachProviderGetsItsPathHeadersAndBody)
{
    // The input travels as one string of compact JSON inside the provider's own body, not as a
    // nested object.
    const QString input = R"({"brief":"Hi"})";
    const struct {
        const char* name;
        ProviderKey provider;
        QString model;
        QString workspace;
        QString path;
        QByteArray reply;
        // These headers must be present with these values; others may be sent as well.
        HttpHeaders headers;
        // Left empty by cases that are only about the path; the comparison of bodies is then
        // skipped.
        QJsonObject body;
    } cases[] = {
        {"anthropic", ProviderKey::anthropic, "claude-fable-5-2", "wrkspc_team", "/v1/messages", anthropicReply("{}"),
         {{"x-api-key", "sk-ant"}, {"anthropic-version", "2023-06-01"}, {"anthropic-workspace-id", "wrkspc_team"}},
         {{"model", "claude-fable-5-2"}, {"max_tokens", 12000}, {"system", "Be brief."},
          {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", input}}}}}},
        {"openai", ProviderKey::openai, "gpt-6.2-astra", "", "/v1/responses", openaiReply("{}"),
         {{"authorization", "Bearer sk-oai"}},
         {{"model", "gpt-6.2-astra"}, {"store", false}, {"instructions", "Be brief."}, {"input", input},
          {"max_output_tokens", 12000}, {"text", QJsonObject{{"format", QJsonObject{{"type", "json_object"}}}}}}},
        {"gemini interactions", ProviderKey::gemini, "gemini-4-carbon", "", "/v1beta/interactions", interactionReply("{}"),
         {{"x-goog-api-key", "g-key"}, {"api-revision", "2026-05-20"}},
         {{"model", "gemini-4-carbon"}, {"input", input}, {"system_instruction", "Be brief."}, {"store", false},
          {"response_format", QJsonObject{{"type", "text"}, {"mime_type", "application/json"}}},
          {"generation_config", QJsonObject{{"max_output_tokens", 12000}}}}},
        {"gemini generateContent", ProviderKey::gemini, "gemini-3.5-flash", "", "/v1beta/models/gemini-3.5-flash:generateContent",
         geminiReply("{}"), {{"x-goog-api-key", "g-key"}},
         {{"contents", QJsonArray{QJsonObject{{"role", "user"}, {"parts", QJsonArray{QJsonObject{{"text", input}}}}}}},
          {"generationConfig", QJsonObject{{"maxOutputTokens", 12000}, {"responseMimeType", "application/json"}}},
          {"systemInstruction", QJsonObject{{"parts", QJsonArray{QJsonObject{{"text", "Be brief."}}}}}}}},
        {"gemini-4 alone is not the interactions family", ProviderKey::gemini, "gemini-4", "",
         "/v1beta/models/gemini-4:generateContent", geminiReply("{}"), {{"x-goog-api-key", "g-key"}}, {}},
        {"gemini-40 is not either", ProviderKey::gemini, "gemini-40-pro", "", "/v1beta/models/gemini-40-pro:generateContent",
         geminiReply("{}"), {{"x-goog-api-key", "g-key"}}, {}},
        {"Gemini-4- in capitals is not either", ProviderKey::gemini, "Gemini-4-x", "", "/v1beta/models/Gemini-4-x:generateContent",
         geminiReply("{}"), {{"x-goog-api-key", "g-key"}}, {}},
    };
    for (const auto& c : cases) {
        // Registered for the expected path alone, so a request to any other path doesn't get this
        // reply.
        server.on("POST", c.path, [reply = c.reply](const RecordedRequest&) {
            FakeResponse response;
            response.body = reply;
            return response;
        });
        WritingProviders p = providers(c.provider, c.model);
        p.anthropicWorkspace = c.workspace;
        // The model's text "{}" is a valid answer and gives an empty object, not an error.
        EXPECT_EQ(write(p), QJsonObject()) << c.name;
        const RecordedRequest sent = server.requests().back();
        EXPECT_EQ(sent.method, "POST") << c.name;
        EXPECT_EQ(sent.path, c.path) << c.name;
        EXPECT_EQ(sent.header("content-type"), "application/json") << c.name;
        for (const auto& [name, value] : c.headers)
            EXPECT_EQ(sent.header(name), value) << c.name << " " << name.constData();
        // The Anthropic key header must not appear in requests to the other providers.
        if (c.provider != ProviderKey::anthropic) {
            EXPECT_FALSE(sent.hasHeader("x-api-key")) << c.name;
        }
        // Without a workspace the header is left out altogether, not sent with an empty value.
        if (c.workspace.isEmpty()) {
            EXPECT_FALSE(sent.hasHeader("anthropic-workspace-id")) << c.name;
        }
        if (!c.body.isEmpty()) {
            // Parsing first makes the order of keys and the spacing irrelevant.
            EXPECT_EQ(object(sent.body), c.body) << c.name;
        }
    }
}

// Covers the way from a provider's reply to one JSON object: check the status, collect the text,
// take off a code fence, parse. A fence is accepted only if it encloses the whole text and is bare
// or labelled json in lower case. A complete object doesn't rescue a reply that was cut short.
TEST_F(CloudWritingTest, TheModelsTextBecomesOneJsonObjectOrAClearFailure)
{
    const QString unexpected = "The model returned an unexpected format.";
    const QString stopped = "The model stopped before finishing. Try a shorter brief or another model.";
    const QString unfinished = "Gemini didn’t finish the response. Check the selected model and try again.";
    const QJsonObject ok{{"content", "Hello"}};
    // Only the last model_output step counts, so "old" must not appear. Its two text parts are
    // joined without a separator, {"content": and "Hello"} making one object, while the image part
    // between them is skipped although it too has a text field.
    const QJsonArray twoSteps{QJsonObject{{"type", "model_output"}, {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "{\"content\":\"old\"}"}}}}},
                              QJsonObject{{"type", "thought"}},
                              QJsonObject{{"type", "model_output"},
                                          {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "{\"content\":"}},
                                                                 QJsonObject{{"type", "image"}, {"text", "ignored"}},
                                                                 QJsonObject{{"type", "text"}, {"text", "\"Hello\"}"}}}}}};
    // Providers differ in which text they count. For Anthropic each content element's text is
    // joined whatever its type, and one without text adds nothing; for OpenAI the reasoning item
    // is left out; for generateContent parts marked as thoughts are left out and only the first
    // candidate is read.
    const struct {
        const char* name;
        ProviderKey provider;
        QString model;
        QByteArray reply;
        QJsonObject result;
        QString error;
    } cases[] = {
        {"plain JSON", ProviderKey::anthropic, "claude-x", anthropicReply(R"({"content":"Hello"})"), ok, {}},
        {"json fence with line breaks", ProviderKey::anthropic, "claude-x",
         anthropicReply("\n```json\n{\"content\":\"Hello\"}\n```\n"), ok, {}},
        {"bare fence", ProviderKey::anthropic, "claude-x", anthropicReply("```{\"content\":\"Hello\"}```"), ok, {}},
        {"sentence before the fence", ProviderKey::anthropic, "claude-x",
         anthropicReply("Here it is:\n```json\n{\"content\":\"Hello\"}\n```"), {}, unexpected},
        {"fence label in capitals", ProviderKey::anthropic, "claude-x", anthropicReply("```JSON\n{\"content\":\"Hello\"}\n```"),
         {}, unexpected},
        {"top-level array", ProviderKey::anthropic, "claude-x", anthropicReply(R"([{"content":"Hello"}])"), {}, unexpected},
        {"no text at all", ProviderKey::anthropic, "claude-x", R"({"content":[]})", {}, unexpected},
        {"a content element that is not an object", ProviderKey::anthropic, "claude-x",
         R"({"content":[{"type":"text","text":"{}"},"x"]})", {}, unexpected},
        {"text of every element joined", ProviderKey::anthropic, "claude-x",
         R"({"content":[{"type":"text","text":"{\"content\":"},{"type":"other","text":"\"Hello\"}"},{"type":"tool"}]})", ok, {}},
        {"max_tokens with a complete object", ProviderKey::anthropic, "claude-x",
         R"({"content":[{"type":"text","text":"{\"content\":\"Hello\"}"}],"stop_reason":"max_tokens"})", {}, stopped},
        {"openai incomplete", ProviderKey::openai, "gpt-x", R"({"status":"incomplete","output":[]})", {}, stopped},
        {"openai reasoning and message", ProviderKey::openai, "gpt-x",
         R"({"output":[{"type":"reasoning","content":[{"type":"reasoning_text","text":"thinking"}]},
                       {"type":"message","content":[{"type":"output_text","text":"{\"content\":\"Hello\"}"}]}]})",
         ok, {}},
        {"generateContent thought first, first candidate only", ProviderKey::gemini, "gemini-3.5-flash",
         R"({"candidates":[{"content":{"parts":[{"text":"plan","thought":true},{"text":"{\"content\":\"Hello\"}"}]}},
                           {"content":{"parts":[{"text":"{\"content\":\"Other\"}"}]}}]})",
         ok, {}},
        {"generateContent without candidates", ProviderKey::gemini, "gemini-3.5-flash", R"({"candidates":[]})", {}, unexpected},
        {"interaction in progress", ProviderKey::gemini, "gemini-4-carbon",
         R"({"status":"in_progress","steps":[{"type":"model_output","content":[{"type":"text","text":"{}"}]}]})", {},
         unfinished},
        {"interaction without model output", ProviderKey::gemini, "gemini-4-carbon",
         R"({"status":"complete","steps":[{"type":"thought"}]})", {}, unfinished},
        {"interaction, the last model output counts", ProviderKey::gemini, "gemini-4-carbon",
         text({{"status", "complete"}, {"steps", twoSteps}}), ok, {}},
    };
    for (const auto& c : cases) {
        answer(c.reply);
        // Declared outside the lambda so that it outlives the call; after a failure it is still
        // empty, which is what the failing cases expect.
        QJsonObject result;
        EXPECT_EQ(test::errorOf([&] { result = write(providers(c.provider, c.model)); }), c.error) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
}

// The checks have to come before the network. The registered reply would let a request succeed, so
// a missing check shows twice: as an empty error and as a recorded request.
TEST_F(CloudWritingTest, NothingIsSentWithoutAKeyAValidModelOrAValidWorkspace)
{
    answer(anthropicReply("{}"));
    // Takes away only the OpenAI key. The Gemini and Anthropic cases still have theirs and so fail
    // for the reason they are named after.
    test::await(deleteProviderKey(secrets, ProviderKey::openai));
    WritingProviders badWorkspace = providers(ProviderKey::anthropic, "claude-x");
    // The prefix is case-sensitive: wrkspc_team is accepted in the first test, the same prefix in
    // capitals is not.
    badWorkspace.anthropicWorkspace = "WRKSPC_x";
    // Model names become part of the request path, so slashes, dots leading upwards and question
    // marks must be stopped here. Apify has no stored key either, yet the expected sentence is
    // about the provider, so that check has to win over the one for the key.
    const struct {
        const char* name;
        WritingProviders providers;
        QString error;
    } cases[] = {
        {"no key", providers(ProviderKey::openai, "gpt-x"), "Add your OpenAI key in Settings."},
        {"empty model", providers(ProviderKey::gemini, ""), "Choose a valid model in Settings."},
        {"a model that would change the path", providers(ProviderKey::gemini, "../../v1/files?x"), "Choose a valid model in Settings."},
        {"a model with a slash", providers(ProviderKey::gemini, "gemini/evil"), "Choose a valid model in Settings."},
        {"bad workspace", badWorkspace, "Enter a valid Claude workspace ID in Settings."},
        {"not a writing provider", providers(ProviderKey::apify, "m"), "Choose a writing provider in Settings."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(writeError(c.providers), c.error) << c.name;
    // Looks at all the cases together: not one of them may have reached the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CloudWritingTest, ATextReplyOneByteOverTheLimitIsDropped)
{
    // The JSON around the filler takes 25 bytes, 21 before and 4 after, so limit − 24 filler bytes
    // give limit + 1 in total.
    const QByteArray body = R"({"content":[{"text":")" + QByteArray(textReplyLimit - 24, 'x') + R"("}]})";
    ASSERT_EQ(body.size(), textReplyLimit + 1);
    answer(body, 200, 0ms, true);
    // If the limit let this body through, the run of x would fail as JSON with the sentence about
    // an unexpected format, so the two outcomes can't be confused.
    EXPECT_EQ(writeError(providers(ProviderKey::anthropic, "claude-x")), "The provider returned too much data.");
}

// Covers the limit of 40,000 units, the refusal of blank or non-text content, and the request
// itself, which is also checked for drafts that are refused afterwards.
TEST_F(CloudWritingTest, DraftsUseTheDraftInstructionsAndCheckTheirContent)
{
    // Lies outside the basic plane and takes two UTF-16 units in a QString: 39,999 letters and
    // this one character make 40,001, one too many.
    const QString emoji = QString::fromUtf8("\U0001F600");
    const struct {
        const char* name;
        QString format;
        QJsonObject input;
        // A JSON value rather than a string, so that a case can answer with a number.
        QJsonValue content;
        QString error;
    } cases[] = {
        {"40,000 units", "post", {{"brief", "b"}}, QString(40000, 'a'), {}},
        {"40,001 units", "post", {{"brief", "b"}}, QString(QString(40000, 'a') + "b"), "The model returned an empty or oversized draft."},
        {"an emoji counts two", "post", {{"brief", "b"}}, QString(QString(39999, 'a') + emoji),
         "The model returned an empty or oversized draft."},
        {"only spaces", "post", {{"brief", "b"}}, "   \n ", "The model returned an empty or oversized draft."},
        {"not text", "reply", {{"brief", "b"}}, 3, "The model returned an empty or oversized draft."},
        {"empty idea links still count", "thread", {{"brief", "b"}, {"ideaLinks", QJsonArray()}}, "  One\n\nTwo ", {}},
    };
    for (const auto& c : cases) {
        // The extra key shows that unknown fields of the answer are handed on, not filtered out.
        const QJsonObject answerObject{{"title", "T"}, {"content", c.content}, {"extra", 1}};
        answer(openaiReply(QString::fromUtf8(text(answerObject))));
        QJsonObject result;
        EXPECT_EQ(test::errorOf([&] { result = test::await(cloudDraft(providers(ProviderKey::openai, "gpt-x"), c.input, c.format)); }),
                  c.error)
            << c.name;
        if (c.error.isEmpty()) {
            EXPECT_EQ(result, answerObject) << c.name << ": the whole answer, untrimmed";
        }
        const QJsonObject sent = object(server.requests().back().body);
        // The instructions depend on whether the key ideaLinks is present, not on what it holds;
        // an empty list selects the variant with links.
        EXPECT_EQ(sent.value("instructions").toString(), draftInstructions(c.format, c.input.contains("ideaLinks"))) << c.name;
        EXPECT_EQ(sent.value("input").toString(), QString::fromUtf8(text(c.input))) << c.name;
    }
}

// The image must come back byte for byte, without being encoded again, and its extension follows
// from the bytes. Bad Base64, an unsupported format, a damaged picture and a missing one all lead
// to the same sentence.
TEST_F(CloudWritingTest, ImagesComeBackAsSentOnlyWhenTheyArePngJpegOrWebp)
{
    const QString unreadable = "The image provider returned an unreadable image.";
    const auto openaiImage = [](const QByteArray& bytes) {
        return text({{"data", QJsonArray{QJsonObject{{"b64_json", QString::fromLatin1(bytes.toBase64())}}}}});
    };
    const auto geminiImage = [](const QJsonArray& parts) {
        return text({{"candidates", QJsonArray{QJsonObject{{"content", QJsonObject{{"parts", parts}}}}}}});
    };
    const auto inlinePart = [](const QString& data) { return QJsonObject{{"inlineData", QJsonObject{{"mimeType", "image/png"}, {"data", data}}}}; };
    const QByteArray png = imageBytes("PNG");
    const QByteArray jpeg = imageBytes("JPEG");
    const QByteArray webp = imageBytes("WEBP");
    const QString pngText = QString::fromLatin1(png.toBase64());
    // Bytes after the end of a PNG are allowed; these make its Base64 end in padding.
    QByteArray padded = png;
    // Base64 turns three bytes into four characters and pads only an incomplete last group. A
    // length divisible by three would have no padding to remove, and one added byte is enough to
    // change that.
    while (padded.size() % 3 == 0)
        padded.append('\0');
    // Takes text that is already encoded, so that a case can pass in Base64 the encoder would
    // never produce, without padding or with a line break.
    const auto openaiImage64 = [](const QString& encoded) {
        return text({{"data", QJsonArray{QJsonObject{{"b64_json", encoded}}}}});
    };
    // The first Gemini inline data outside a thought decides: if it is bad, the good one after it
    // is not tried. The thought part holds "!!", which isn't Base64, so a reader that failed to
    // skip it would fail the case. Sixteen bytes of a PNG are refused, so a matching signature
    // alone is not enough.
    const struct {
        const char* name;
        ProviderKey provider;
        QByteArray reply;
        // Empty for the cases that must be refused; the loop picks the expected error from this.
        QByteArray bytes;
        QString extension;
    } cases[] = {
        {"openai png", ProviderKey::openai, openaiImage(png), png, "png"},
        {"openai jpeg", ProviderKey::openai, openaiImage(jpeg), jpeg, "jpeg"},
        {"openai webp", ProviderKey::openai, openaiImage(webp), webp, "webp"},
        {"openai gif", ProviderKey::openai, openaiImage(gifBytes), {}, {}},
        {"png signature with nothing behind", ProviderKey::openai, openaiImage(png.left(16)), {}, {}},
        {"openai without data", ProviderKey::openai, R"({"data":[]})", {}, {}},
        {"base64 without padding", ProviderKey::openai, openaiImage64(QString::fromLatin1(padded.toBase64()).remove('=')), {}, {}},
        {"padded base64 of the same", ProviderKey::openai, openaiImage(padded), padded, "png"},
        {"base64 with a line break", ProviderKey::openai, openaiImage64(pngText.left(8) + "\n" + pngText.mid(8)), {}, {}},
        {"gemini, thought part skipped", ProviderKey::gemini,
         geminiImage({QJsonObject{{"thought", true}, {"inlineData", QJsonObject{{"data", "!!"}}}}, QJsonObject{{"text", "Here"}},
                      inlinePart(pngText)}),
         png, "png"},
        {"gemini, first inline data is bad", ProviderKey::gemini, geminiImage({inlinePart("not*base64"), inlinePart(pngText)}), {}, {}},
    };
    for (const auto& c : cases) {
        answer(c.reply);
        GeneratedImage image;
        const QString error = test::errorOf([&] {
            // The writing provider stays Anthropic throughout, which shows that images go by the
            // image provider alone.
            image = test::await(cloudImage(providers(ProviderKey::anthropic, "claude-x", c.provider,
                                                     c.provider == ProviderKey::gemini ? "gemini-3.5-image" : "gpt-6-image"),
                                           "A lighthouse"));
        });
        EXPECT_EQ(error, c.bytes.isEmpty() ? unreadable : QString()) << c.name;
        EXPECT_EQ(image.bytes, c.bytes) << c.name;
        EXPECT_EQ(image.extension, c.extension) << c.name;
    }

    // Taken after the loop, so it holds the requests of all the cases in order.
    const auto requests = server.requests();
    const auto openaiSent = std::find_if(requests.begin(), requests.end(), [](const RecordedRequest& r) { return r.path == "/v1/images/generations"; });
    // Has to stop the test here, since the lines below dereference the iterator.
    ASSERT_NE(openaiSent, requests.end());
    EXPECT_EQ(openaiSent->header("authorization"), "Bearer sk-oai");
    // The parentheses around the expected object are needed: the preprocessor would otherwise
    // split the macro's arguments at the commas inside the braces.
    EXPECT_EQ(object(openaiSent->body),
              (QJsonObject{{"model", "gpt-6-image"}, {"prompt", "A lighthouse"}, {"n", 1}, {"size", "1024x1024"}}));
    // Relies on the last case in the table being a Gemini one.
    const RecordedRequest geminiSent = requests.back();
    EXPECT_EQ(geminiSent.path, "/v1beta/models/gemini-3.5-image:generateContent");
    EXPECT_EQ(geminiSent.header("x-goog-api-key"), "g-key");
    EXPECT_EQ(object(geminiSent.body),
              (QJsonObject{{"contents", QJsonArray{QJsonObject{{"role", "user"}, {"parts", QJsonArray{QJsonObject{{"text", "A lighthouse"}}}}}}},
                           {"generationConfig", QJsonObject{{"responseModalities", QJsonArray{"TEXT", "IMAGE"}},
                                                            {"imageConfig", QJsonObject{{"aspectRatio", "1:1"}}}}}}));
}

// A reply passes if it names the model with a non-empty string: id for OpenAI and Anthropic, name
// for Gemini. In the OpenAI case a numeric id is refused even with a good name beside it.
TEST_F(CloudWritingTest, TheConnectionTestAsksForTheModelAndWantsItsIdOrName)
{
    const QString unreadable = "The provider returned an unreadable model response.";
    const struct {
        const char* name;
        ProviderKey provider;
        QString model;
        QString path;
        QByteArray reply;
        QString error;
    } cases[] = {
        {"gemini name", ProviderKey::gemini, "gemini-4-carbon", "/v1beta/models/gemini-4-carbon", R"({"name":"models/gemini-4-carbon"})", {}},
        {"openai id", ProviderKey::openai, "gpt-x", "/v1/models/gpt-x", R"({"id":"gpt-x"})", {}},
        {"anthropic id", ProviderKey::anthropic, "claude-x", "/v1/models/claude-x", R"({"id":"claude-x","type":"model"})", {}},
        {"id that is a number", ProviderKey::openai, "gpt-x", "/v1/models/gpt-x", R"({"id":5,"name":"gpt-x"})", unreadable},
        {"empty id", ProviderKey::openai, "gpt-x", "/v1/models/gpt-x", R"({"id":""})", unreadable},
        {"neither", ProviderKey::anthropic, "claude-x", "/v1/models/claude-x", R"({"type":"model"})", unreadable},
    };
    for (const auto& c : cases) {
        server.on("GET", c.path, [reply = c.reply](const RecordedRequest&) {
            FakeResponse response;
            response.body = reply;
            return response;
        });
        EXPECT_EQ(test::errorOf([&] { test::await(checkWritingConnection(providers(c.provider, c.model))); }), c.error) << c.name;
        const RecordedRequest sent = server.requests().back();
        EXPECT_EQ(sent.method, "GET") << c.name;
        EXPECT_EQ(sent.path, c.path) << c.name;
        // The model is named in the path alone; the check sends no body.
        EXPECT_TRUE(sent.body.isEmpty()) << c.name;
    }
    // Holds because the last case is an Anthropic one; a case for another provider added after it
    // would break this line.
    EXPECT_EQ(server.requests().back().header("anthropic-version"), "2023-06-01");
}

// Calls the operations through the WritingModel that cloudModel returns, the form in which a
// caller gets them without seeing the provider settings.
TEST_F(CloudWritingTest, TheCloudBackEndWrapsTheOperations)
{
    const WritingModel model = cloudModel(providers(ProviderKey::gemini, "gemini-3.5-flash", ProviderKey::gemini, "gemini-3.5-image"));
    EXPECT_EQ(model.provider, "gemini");
    EXPECT_EQ(model.name, "gemini-3.5-flash");
    // The image provider is given by its display name, while the writing provider above is given
    // by its lower-case key.
    EXPECT_EQ(model.imageProvider, "Gemini");

    answer(geminiReply(R"({"imagePrompt":" A quiet harbour at dawn "})"));
    const QJsonObject context{{"post", "Boats"}};
    // The prompt keeps its outer spaces. Trimming matters only for deciding whether it is blank,
    // as the three-space reply below shows.
    EXPECT_EQ(test::await(model.prompt(context, {})), " A quiet harbour at dawn ");
    const QJsonObject sent = object(server.requests().back().body);
    EXPECT_EQ(sent.value("systemInstruction").toObject().value("parts").toArray().first().toObject().value("text").toString(),
              artDirectorInstructions());
    answer(geminiReply(R"({"imagePrompt":"   "})"));
    EXPECT_EQ(test::errorOf([&] { test::await(model.prompt(context, {})); }), "The model did not return an image prompt.");

    // One reply serves both calls below, as draft and object each return the parsed answer.
    answer(geminiReply(R"({"title":"T","content":"Body"})"));
    EXPECT_EQ(test::await(model.draft({{"brief", "b"}}, "post", {})).value("content"), "Body");
    EXPECT_EQ(test::await(model.object("Do it.", {}, {})).value("title"), "T");
}

// Cancelling has to end a request already under way, and the caller must be able to tell it from a
// network failure by the kind of the error.
TEST_F(CloudWritingTest, CancellingTheTokenAbortsASlowReply)
{
    answer(anthropicReply("{}"), 200, 10s);
    const WritingModel model = cloudModel(providers(ProviderKey::anthropic, "claude-x"));
    CancellationToken cancel;
    // The lambda holds a copy of the token, and cancelling the copy also cancels the one passed to
    // draft. The timer can fire only because the event loop keeps running during the await.
    QTimer::singleShot(100, [cancel] { cancel.cancel(); });
    QElapsedTimer clock;
    clock.start();
    try {
        test::await(model.draft({{"brief", "b"}}, "post", cancel));
        // Reached only if the draft returned normally, which would otherwise pass unnoticed.
        ADD_FAILURE() << "the draft was not cancelled";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::cancelled);
    }
    // The reply is held back for 10 s and the cancel comes after 0.1 s, so anything under 5 s
    // proves the wait was cut short and still leaves room for a slow machine.
    EXPECT_LT(clock.elapsed(), 5000);
}

// The limit applies to the decoded bytes. Both sizes encode to 6,666,667 groups of four,
// 26,666,668 characters, so a check on the length of the Base64 text could not tell them apart.
TEST_F(CloudWritingTest, ADecodedImageMayHaveTwentyMillionBytesAndNoMore)
{
    const QByteArray png = imageBytes("PNG");
    for (const qsizetype size : {qsizetype(20'000'000), qsizetype(20'000'001)}) {
        // A PNG may carry bytes after its end; these bring it to the size under test.
        const QByteArray bytes = png + QByteArray(size - png.size(), '\0');
        // The reply is written as bytes: Base64 needs no JSON escaping, and building 27 MB of it
        // through QString and QJsonDocument cost more than the whole request. Sent as a type the
        // fake server leaves uncompressed: squeezing 27 MB would take it a minute.
        answer(R"({"data":[{"b64_json":")" + bytes.toBase64() + R"("}]})", 200, 0ms, false, "application/octet-stream");
        GeneratedImage image;
        const QString error = test::errorOf([&] { image = test::await(cloudImage(providers(ProviderKey::openai, "gpt-x"), "p")); });
        if (size == 20'000'000) {
            EXPECT_EQ(error, QString()) << error.toStdString();
            // The bytes added after the end of the PNG count towards the size and must be returned
            // with it.
            EXPECT_EQ(image.bytes.size(), size);
        } else {
            EXPECT_EQ(error, "The image provider returned an unreadable image.");
        }
    }
}
