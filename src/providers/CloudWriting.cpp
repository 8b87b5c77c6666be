/*
 * Sends writing and image requests straight to Anthropic, OpenAI or Gemini over HTTP and turns
 * their replies into one JSON object or one decoded image. Text work runs through cloudObject: it
 * picks the provider's address, headers and body, then hands the reply to modelText and
 * answerObject. Drafts and image prompts wrap that call with their own instructions and check or
 * convert the answer. Images take a separate path that ends in decodedImage. cloudModel binds a
 * copy of the settings to these operations, and no request state is kept between calls.
 */
#include "providers/CloudWriting.h"

#include "base/Json.h"
#include "platform/http/ServiceEndpoints.h"
#include "workspace/WorkspaceError.h"
#include "providers/WritingInstructions.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>
#include <QRegularExpression>

namespace quillmere::providers {

namespace {

using Service = ServiceEndpoints::Service;

// Sent with every text request, under the name each provider uses for its output limit.
constexpr int outputTokens = 12000;
// Counted in UTF-16 units, as QString measures size, so most emoji count as two.
constexpr qsizetype longestDraft = 40000;
// A limit in bytes after decoding; 20,000,000 bytes arrive as about 26.7 million Base64
// characters.
constexpr qsizetype largestImage = 20'000'000;

QString address(Service service, const QString& path) { return ServiceEndpoints::base(service).toString() + path; }

// [[noreturn]] lets functions that must return a value end in this call without a return statement
// after it.
[[noreturn]] void noProvider() { throw WorkspaceError(QStringLiteral("Choose a writing provider in Settings.")); }
[[noreturn]] void unreadableImage() { throw WorkspaceError(QStringLiteral("The image provider returned an unreadable image.")); }

void requireServices(const WritingProviders& providers)
{
    // A value built without its services is a programming fault, not something the writer can mend.
    Q_ASSERT(providers.secrets && providers.http);
    // Q_ASSERT does nothing in a release build, so this check is what keeps callers from
    // dereferencing a null service there.
    if (!providers.secrets || !providers.http)
        noProvider();
}

// Chooses both the request body in cloudObject and the reply reader in modelText, so the two stay
// in step. The final hyphen counts: an id of just "gemini-4" takes the generateContent route.
bool isGeminiInteraction(const QString& model) { return model.startsWith(QLatin1String("gemini-4-")); }

// An array whose every element is an object; nothing otherwise.
std::optional<QJsonArray> objects(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    // One element of another type rejects the whole array, while an empty array passes. Callers
    // that need a first element must test for empty themselves.
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
    }
    return array;
}

// The parts of the first candidate, thought parts left out.
QList<QJsonObject> geminiParts(const QJsonObject& reply)
{
    const std::optional<QJsonArray> candidates = objects(reply.value(QLatin1String("candidates")));
    if (!candidates || candidates->isEmpty())
        return {};
    const QJsonValue content = candidates->first().toObject().value(QLatin1String("content"));
    const std::optional<QJsonArray> parts = objects(content.toObject().value(QLatin1String("parts")));
    if (!content.isObject() || !parts)
        return {};
    QList<QJsonObject> kept;
    for (const QJsonValue& part : *parts) {
        // Only the boolean true drops a part. Without a "thought" key the value is undefined,
        // which differs from true, so ordinary parts are kept.
        if (part.toObject().value(QLatin1String("thought")) != QJsonValue(true))
            kept.append(part.toObject());
    }
    return kept;
}

// Returns the text of the last model_output step alone. Unlike the other readers, it throws on an
// unexpected shape instead of returning empty text.
QString geminiInteractionText(const QJsonObject& reply)
{
    const auto unfinished = [] {
        return WorkspaceError(QStringLiteral("Gemini didn’t finish the response. Check the selected model and try again."));
    };
    if (reply.value(QLatin1String("status")) != QJsonValue(QStringLiteral("complete")))
        throw unfinished();
    const std::optional<QJsonArray> steps = objects(reply.value(QLatin1String("steps")));
    if (!steps)
        throw unfinished();
    // Walks backwards so the final answer wins: with steps output A, another type, output B, only
    // B is read.
    for (qsizetype i = steps->size() - 1; i >= 0; --i) {
        const QJsonObject step = steps->at(i).toObject();
        if (step.value(QLatin1String("type")) != QJsonValue(QStringLiteral("model_output")))
            continue;
        // An unreadable last output ends the request; falling back to an earlier step could pass
        // off an intermediate text as the answer.
        const std::optional<QJsonArray> content = objects(step.value(QLatin1String("content")));
        if (!content)
            throw unfinished();
        QString text;
        for (const QJsonValue& element : *content) {
            const QJsonObject piece = element.toObject();
            if (piece.value(QLatin1String("type")) == QJsonValue(QStringLiteral("text")))
                text += piece.value(QLatin1String("text")).toString();
        }
        return text;
    }
    throw unfinished();
}

// Joins with no separator, because the pieces are parts of one JSON text: "{\"a\":" and "1}" must
// become "{\"a\":1}". Elements without a string under "text" are skipped.
QString joinedTexts(const QJsonArray& elements)
{
    QString text;
    for (const QJsonValue& element : elements) {
        const QJsonValue piece = element.toObject().value(QLatin1String("text"));
        if (piece.isString())
            text += piece.toString();
    }
    return text;
}

// Reduces each provider's reply shape to plain text. Apart from Gemini interactions, a reply of
// the wrong shape gives an empty string here, and answerObject then reports it.
QString modelText(ProviderKey provider, const QString& model, const QJsonObject& reply)
{
    switch (provider) {
    case ProviderKey::anthropic:
        return joinedTexts(objects(reply.value(QLatin1String("content"))).value_or(QJsonArray()));
    case ProviderKey::openai: {
        QJsonArray outputs;
        // Output items of other kinds carry no output_text pieces and drop out. toArray gives an
        // empty array for any other value, so an odd item is passed over without an error.
        for (const QJsonValue& item : reply.value(QLatin1String("output")).toArray()) {
            for (const QJsonValue& piece : item.toObject().value(QLatin1String("content")).toArray()) {
                if (piece.toObject().value(QLatin1String("type")) == QJsonValue(QStringLiteral("output_text")))
                    outputs.append(piece);
            }
        }
        return joinedTexts(outputs);
    }
    case ProviderKey::gemini: {
        if (isGeminiInteraction(model))
            return geminiInteractionText(reply);
        QJsonArray parts;
        for (const QJsonObject& part : geminiParts(reply))
            parts.append(part);
        return joinedTexts(parts);
    }
    case ProviderKey::apify:
    case ProviderKey::x:
        break;
    }
    // Apify and X have no text models here. cloudObject refuses them before sending anything, so
    // this only guards other callers.
    noProvider();
}

// The object in the model's text: an optional ```/```json fence around it and nothing else.
QJsonObject answerObject(const QString& text)
{
    // The two alternatives are anchored to the start and the end, and remove drops every match, so
    // one call strips both fences: "```json\n{\"a\":1}\n```" becomes "{\"a\":1}". Prose before the
    // opening fence keeps it in place, and parsing then fails.
    static const QRegularExpression fence(QStringLiteral("\\A```(?:json)?\\s*|\\s*```\\z"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    // Trimming comes first because the anchors match only at the very ends of the text.
    QString inner = text.trimmed();
    inner.remove(fence);
    const std::optional<QJsonObject> object = json::parseObject(inner.toUtf8());
    if (!object)
        throw WorkspaceError(QStringLiteral("The model returned an unexpected format."));
    return *object;
}

// The "contents" value of Gemini's generateContent, shared by text and image requests.
QJsonArray oneUserText(const QString& text)
{
    return QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                  {QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), text}}}}}};
}

// The image file type of decoded bytes, when they hold an image of an accepted container.
std::optional<QString> imageExtension(const QByteArray& bytes)
{
    // The signature picks the format, whatever type the provider claims. In a WebP file bytes 4 to
    // 7 hold the RIFF length, so its name is looked for at byte 8, which needs at least 12 bytes.
    QByteArray format;
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        format = "png";
    else if (bytes.startsWith("\xff\xd8\xff"))
        format = "jpeg";
    else if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        format = "webp";
    else
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // Holds the reader to the format found above; otherwise Qt could detect another one and the
    // returned extension would not match the data.
    reader.setDecideFormatFromContent(false);
    // Decodes the pixels instead of trusting the signature, so bytes that only begin like an image
    // are refused. WebP also needs Qt's plugin for it.
    if (reader.read().isNull())
        return std::nullopt;
    // The format name doubles as the file extension, so JPEG data gives "jpeg", not "jpg".
    return QString::fromLatin1(format);
}

// Standard Base64 with its padding: the alphabet only, in groups of four, "=" only at the end.
bool isStandardBase64(const QString& text)
{
    if (text.size() % 4 != 0)
        return false;
    // At most two "=" are taken off. "QQ==" leaves "QQ" and passes; "Q===" leaves "Q=" and fails
    // the alphabet test below. Empty text passes, and decodedImage refuses it later because no
    // signature matches.
    qsizetype end = text.size();
    for (int pad = 0; pad < 2 && end > 0 && text[end - 1] == QLatin1Char('='); ++pad)
        --end;
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = text[i].unicode();
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!letter)
            return false;
    }
    return true;
}

// Every failure on the way from Base64 to a decoded picture ends in the same error, so callers can
// pass in whatever value the reply held, even undefined.
GeneratedImage decodedImage(const QJsonValue& encoded)
{
    if (!encoded.isString())
        unreadableImage();
    const QString text = encoded.toString();
    // Must come before toLatin1, which cannot represent every character; after this test the text
    // is plain ASCII.
    if (!isStandardBase64(text))
        unreadableImage();
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() > largestImage)
        unreadableImage();
    // Has to be read before the return below moves the bytes out.
    const std::optional<QString> extension = imageExtension(decoded.decoded);
    if (!extension)
        unreadableImage();
    return {std::move(decoded.decoded), *extension};
}

} // namespace

// Parameters are taken by value so that the coroutine owns them while it is suspended; references
// could outlive the caller's objects.
QCoro::Task<QJsonObject> cloudObject(WritingProviders providers, QString instructions, QJsonObject input,
                                     CancellationToken cancellation)
{
    requireServices(providers);
    const ProviderKey provider = providers.writingProvider;
    // Refuses before any key is read, and leaves Gemini as the only provider that can reach the
    // default branch below.
    if (provider != ProviderKey::anthropic && provider != ProviderKey::openai && provider != ProviderKey::gemini)
        noProvider();
    const QString key = co_await readProviderKey(*providers.secrets, provider);
    const QString model = validModel(providers.writingModel);
    // The writer's material travels as the user's message and the instructions in the provider's
    // separate system field; keep the two apart in each body.
    const QString text = QString::fromUtf8(json::write(input));

    QString url;
    HttpHeaders headers;
    QJsonObject body;
    switch (provider) {
    case ProviderKey::anthropic:
        url = address(Service::anthropic, QStringLiteral("/v1/messages"));
        headers = providers.anthropicHeaders(key);
        // Unlike the other bodies, this one sets no JSON reply format, so only the instructions
        // can ask for it.
        body = {{QStringLiteral("model"), model},
                {QStringLiteral("max_tokens"), outputTokens},
                {QStringLiteral("system"), instructions},
                {QStringLiteral("messages"),
                 QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), text}}}}};
        break;
    case ProviderKey::openai:
        url = address(Service::openai, QStringLiteral("/v1/responses"));
        headers = {{"Authorization", "Bearer " + key.toUtf8()}};
        body = {{QStringLiteral("model"), model},
                {QStringLiteral("store"), false},
                {QStringLiteral("instructions"), instructions},
                {QStringLiteral("input"), text},
                {QStringLiteral("max_output_tokens"), outputTokens},
                {QStringLiteral("text"),
                 QJsonObject{{QStringLiteral("format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("json_object")}}}}}};
        break;
    default:
        // The interactions body and its reply differ from generateContent's, so a change here
        // needs a matching one in modelText.
        if (isGeminiInteraction(model)) {
            url = address(Service::gemini, QStringLiteral("/v1beta/interactions"));
            headers = {{"x-goog-api-key", key.toUtf8()}, {"Api-Revision", "2026-05-20"}};
            body = {{QStringLiteral("model"), model},
                    {QStringLiteral("input"), text},
                    {QStringLiteral("system_instruction"), instructions},
                    {QStringLiteral("store"), false},
                    {QStringLiteral("response_format"),
                     QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                 {QStringLiteral("mime_type"), QStringLiteral("application/json")}}},
                    {QStringLiteral("generation_config"), QJsonObject{{QStringLiteral("max_output_tokens"), outputTokens}}}};
        } else {
            url = address(Service::gemini, QStringLiteral("/v1beta/models/%1:generateContent").arg(model));
            headers = {{"x-goog-api-key", key.toUtf8()}};
            body = {{QStringLiteral("contents"), oneUserText(text)},
                    {QStringLiteral("generationConfig"),
                     QJsonObject{{QStringLiteral("maxOutputTokens"), outputTokens},
                                 {QStringLiteral("responseMimeType"), QStringLiteral("application/json")}}},
                    {QStringLiteral("systemInstruction"),
                     QJsonObject{{QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), instructions}}}}}}};
        }
        break;
    }

    const QJsonObject reply = co_await providerRequest(*providers.http, url, provider, headers, body, textReplyLimit,
                                                       generationTimeout, cancellation);
    const QString answer = modelText(provider, model, reply);
    // Checked before parsing, since a cut-off answer is broken JSON and would otherwise be
    // reported as an unexpected format. "status" is OpenAI's field and "stop_reason" Anthropic's.
    if (reply.value(QLatin1String("status")) == QJsonValue(QStringLiteral("incomplete"))
        || reply.value(QLatin1String("stop_reason")) == QJsonValue(QStringLiteral("max_tokens")))
        throw WorkspaceError(QStringLiteral("The model stopped before finishing. Try a shorter brief or another model."));
    co_return answerObject(answer);
}

QCoro::Task<QJsonObject> cloudDraft(WritingProviders providers, QJsonObject input, QString format,
                                    CancellationToken cancellation)
{
    // Read before input is moved into the call below.
    const bool includesIdeaLinks = input.contains(QLatin1String("ideaLinks"));
    const QString instructions = draftInstructions(format, includesIdeaLinks);
    QJsonObject answer = co_await cloudObject(std::move(providers), instructions, std::move(input), std::move(cancellation));
    const QJsonValue content = answer.value(QLatin1String("content"));
    // Blank is judged on trimmed text but length on the whole: 40,000 units pass and 40,001 do
    // not.
    if (!content.isString() || content.toString().trimmed().isEmpty() || content.toString().size() > longestDraft)
        throw WorkspaceError(QStringLiteral("The model returned an empty or oversized draft."));
    // Returns the whole object; only "content" has been checked here, so readers of other keys
    // must check them.
    co_return answer;
}

QCoro::Task<QString> cloudImagePrompt(WritingProviders providers, QJsonObject input, CancellationToken cancellation)
{
    const QString instructions = artDirectorInstructions();
    const QJsonObject answer = co_await cloudObject(std::move(providers), instructions, std::move(input), std::move(cancellation));
    co_return imageDirection(answer);
}

QCoro::Task<GeneratedImage> cloudImage(WritingProviders providers, QString prompt, CancellationToken cancellation)
{
    requireServices(providers);
    // Any setting other than Gemini is sent to OpenAI, so an image request never ends in
    // noProvider.
    const ProviderKey provider = providers.imageProvider == ProviderKey::gemini ? ProviderKey::gemini : ProviderKey::openai;
    const QString key = co_await readProviderKey(*providers.secrets, provider);
    const QString model = validModel(providers.imageModel);

    QString url;
    HttpHeaders headers;
    QJsonObject body;
    if (provider == ProviderKey::gemini) {
        url = address(Service::gemini, QStringLiteral("/v1beta/models/%1:generateContent").arg(model));
        headers = {{"x-goog-api-key", key.toUtf8()}};
        // With both modalities requested, text parts can come alongside the picture; the loop
        // below passes over them.
        body = {{QStringLiteral("contents"), oneUserText(prompt)},
                {QStringLiteral("generationConfig"),
                 QJsonObject{{QStringLiteral("responseModalities"), QJsonArray{QStringLiteral("TEXT"), QStringLiteral("IMAGE")}},
                             {QStringLiteral("imageConfig"), QJsonObject{{QStringLiteral("aspectRatio"), QStringLiteral("1:1")}}}}}};
    } else {
        url = address(Service::openai, QStringLiteral("/v1/images/generations"));
        headers = {{"Authorization", "Bearer " + key.toUtf8()}};
        body = {{QStringLiteral("model"), model},
                {QStringLiteral("prompt"), prompt},
                {QStringLiteral("n"), 1},
                {QStringLiteral("size"), QStringLiteral("1024x1024")}};
    }
    const QJsonObject reply = co_await providerRequest(*providers.http, url, provider, headers, body, imageReplyLimit,
                                                       generationTimeout, cancellation);
    if (provider == ProviderKey::gemini) {
        // Only the first part with inline data counts, even when it turns out unreadable.
        for (const QJsonObject& part : geminiParts(reply)) {
            const QJsonValue inlineData = part.value(QLatin1String("inlineData"));
            if (inlineData.isObject())
                co_return decodedImage(inlineData.toObject().value(QLatin1String("data")));
        }
        // Reached when no part held inline data, which includes replies whose only picture was in
        // a thought part.
        unreadableImage();
    }
    const QJsonArray data = reply.value(QLatin1String("data")).toArray();
    if (data.isEmpty())
        unreadableImage();
    // An entry that offers just a link has no "b64_json" and ends as unreadable; nothing is
    // downloaded.
    co_return decodedImage(data.first().toObject().value(QLatin1String("b64_json")));
}

// Asks for the model's own description instead of generating text, so one short request tests the
// key and the model name together.
QCoro::Task<void> checkWritingConnection(WritingProviders providers, CancellationToken cancellation)
{
    requireServices(providers);
    const ProviderKey provider = providers.writingProvider;
    if (provider != ProviderKey::anthropic && provider != ProviderKey::openai && provider != ProviderKey::gemini)
        noProvider();
    const QString model = validModel(providers.writingModel);
    const QString key = co_await readProviderKey(*providers.secrets, provider);

    QString url;
    HttpHeaders headers;
    switch (provider) {
    case ProviderKey::gemini:
        url = address(Service::gemini, QStringLiteral("/v1beta/models/%1").arg(model));
        headers = {{"x-goog-api-key", key.toUtf8()}};
        break;
    case ProviderKey::openai:
        url = address(Service::openai, QStringLiteral("/v1/models/%1").arg(model));
        headers = {{"Authorization", "Bearer " + key.toUtf8()}};
        break;
    // Here the default is Anthropic, whereas in cloudObject it is Gemini.
    default:
        url = address(Service::anthropic, QStringLiteral("/v1/models/%1").arg(model));
        headers = providers.anthropicHeaders(key);
        break;
    }
    const QJsonObject reply = co_await providerRequest(*providers.http, url, provider, headers, std::nullopt,
                                                       textReplyLimit, connectionTestTimeout, cancellation);
    // OpenAI and Anthropic name the model under "id", Gemini under "name". An "id" of the wrong
    // type is not replaced by "name".
    const QJsonValue named = reply.contains(QLatin1String("id")) ? reply.value(QLatin1String("id"))
                                                                 : reply.value(QLatin1String("name"));
    // Any non-empty name will do; it is not compared with the model asked for.
    if (!named.isString() || named.toString().isEmpty())
        throw WorkspaceError(QStringLiteral("The provider returned an unreadable model response."));
}

// Each operation captures its own copy of the settings, so a later change to the caller's value
// has no effect until a new model is built.
WritingModel cloudModel(const WritingProviders& providers)
{
    WritingModel model;
    model.provider = rawValue(providers.writingProvider);
    model.name = providers.writingModel;
    // A name for display, while provider above holds the raw setting value.
    model.imageProvider = displayName(providers.imageProvider);
    // The lambdas are plain functions that pass the captured settings by value into the coroutine,
    // so a running request does not depend on the WritingModel staying alive.
    model.draft = [providers](QJsonObject input, QString format, CancellationToken cancellation) {
        return cloudDraft(providers, std::move(input), std::move(format), std::move(cancellation));
    };
    model.object = [providers](QString instructions, QJsonObject input, CancellationToken cancellation) {
        return cloudObject(providers, std::move(instructions), std::move(input), std::move(cancellation));
    };
    model.prompt = [providers](QJsonObject input, CancellationToken cancellation) {
        return cloudImagePrompt(providers, std::move(input), std::move(cancellation));
    };
    model.image = [providers](QString prompt, CancellationToken cancellation) {
        return cloudImage(providers, std::move(prompt), std::move(cancellation));
    };
    return model;
}

} // namespace quillmere::providers
