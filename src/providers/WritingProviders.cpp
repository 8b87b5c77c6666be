/*
 * Turns workspace settings into a choice of writing and image models, and sends the requests made
 * to the providers. fromSettings settles each provider before its model, because the provider's
 * raw name forms the model's settings name. It does not check ids; validModel and anthropicHeaders
 * do that and throw when they are called. providerRequest then checks the address, sends the
 * request and turns error statuses and unreadable replies into a WorkspaceError.
 */
#include "providers/WritingProviders.h"

#include "base/Json.h"
#include "workspace/WorkspaceError.h"

#include <QRegularExpression>

namespace quillmere {

namespace {

// A settings text, even when empty; else the catalog's default; else empty.
QString settingValue(const QJsonObject& settings, const QString& key, const std::optional<ProviderCatalog>& catalog)
{
    // An empty text is returned as it is, so "openaiModel" set to "" hides the catalog's default
    // and gives an empty model, which validModel refuses.
    const QJsonValue value = settings.value(key);
    if (value.isString())
        return value.toString();
    return catalog ? catalog->defaultValue(key) : QString();
}

} // namespace

WritingProviders WritingProviders::fromSettings(const QJsonObject& settings, const std::optional<QString>& modelOverride,
                                                SecretStore& secrets, HttpClient& http)
{
    // The overload taking a catalog leaves both pointers null, so they are filled in here before
    // the value can be used for requests.
    WritingProviders providers = fromSettings(settings, modelOverride, ProviderCatalog::load());
    providers.secrets = &secrets;
    providers.http = &http;
    return providers;
}

WritingProviders WritingProviders::fromSettings(const QJsonObject& settings, const std::optional<QString>& modelOverride,
                                                const std::optional<ProviderCatalog>& catalog)
{
    WritingProviders providers;
    const std::optional<ProviderKey> chosen =
        providerKeyFromRaw(settingValue(settings, QStringLiteral("provider"), catalog));
    // Anything else, including "apify" or "x", which are valid keys but not writers, leaves the
    // member's default of anthropic in place.
    if (chosen == ProviderKey::openai || chosen == ProviderKey::gemini)
        providers.writingProvider = *chosen;
    // Needs writingProvider in its final state: gemini reads "geminiModel". An override wins even
    // when it is empty.
    providers.writingModel = modelOverride
        ? *modelOverride
        : settingValue(settings, rawValue(providers.writingProvider) + QLatin1String("Model"), catalog);
    // The retired model id moves to its successor.
    if (providers.writingProvider == ProviderKey::anthropic && providers.writingModel == QLatin1String("claude-fable-5-1"))
        providers.writingModel = QStringLiteral("claude-fable-5-2");
    // Any value other than "gemini" keeps the default, openai, and the model is then read from
    // "openaiImageModel".
    if (settingValue(settings, QStringLiteral("imageProvider"), catalog) == QLatin1String("gemini"))
        providers.imageProvider = ProviderKey::gemini;
    providers.imageModel = settingValue(settings, rawValue(providers.imageProvider) + QLatin1String("ImageModel"), catalog);
    providers.anthropicWorkspace = settingValue(settings, QStringLiteral("anthropicWorkspaceId"), catalog);
    return providers;
}

HttpHeaders WritingProviders::anthropicHeaders(const QString& key) const
{
    HttpHeaders headers{{"x-api-key", key.toUtf8()}, {"anthropic-version", "2023-06-01"}};
    if (!anthropicWorkspace.isEmpty()) {
        // The id becomes a header value, and the allowed characters leave out line breaks that
        // could start another header. \z matches only at the very end, whereas $ would also accept
        // a trailing newline.
        static const QRegularExpression workspaceID(QStringLiteral("\\Awrkspc_[A-Za-z0-9_-]{1,120}\\z"));
        if (!workspaceID.match(anthropicWorkspace).hasMatch())
            throw WorkspaceError(QStringLiteral("Enter a valid Claude workspace ID in Settings."));
        headers.append(std::pair<QByteArray, QByteArray>("anthropic-workspace-id", anthropicWorkspace.toUtf8()));
    }
    return headers;
}

namespace providers {

QString validModel(const QString& model)
{
    // The first character must be a letter or digit, so "../x" fails at once, and a slash is
    // refused anywhere. One character plus up to 99 more gives the limit of 100.
    static const QRegularExpression rule(QStringLiteral("\\A[A-Za-z0-9][A-Za-z0-9._:-]{0,99}\\z"));
    if (!rule.match(model).hasMatch())
        throw WorkspaceError(QStringLiteral("Choose a valid model in Settings."));
    return model;
}

// The arguments other than the client are taken by value because the coroutine may still be
// suspended after the caller's temporaries are gone. The client must outlive the task.
QCoro::Task<QJsonObject> providerRequest(HttpClient& http, QString url, ProviderKey provider, HttpHeaders headers,
                                         std::optional<QJsonObject> body, qint64 limit, std::chrono::seconds timeout,
                                         CancellationToken cancellation)
{
    // Strict mode rejects a malformed address instead of repairing it. Scheme and host are checked
    // before the request is built, so headers carrying a key do not go out over plain HTTP.
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QLatin1String("https") || address.host().isEmpty())
        throw WorkspaceError(QStringLiteral("Invalid provider URL."));

    HttpRequest request;
    request.url = address;
    if (body) {
        request.method = "POST";
        request.body = json::write(*body);
        request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    }
    request.headers.append(headers);
    request.maximumResponseBytes = limit;
    request.timeLimit = timeout;
    request.cancellation = std::move(cancellation);

    HttpResponse response;
    try {
        response = co_await http.send(std::move(request));
    } catch (const HttpError& error) {
        // Only the size limit gets a sentence of its own; the rethrow keeps the original
        // HttpError, so callers can still tell its kind.
        if (error.kind() == HttpError::Kind::tooLarge)
            throw WorkspaceError(QStringLiteral("The provider returned too much data."));
        throw;
    }

    const QString name = displayName(provider);
    // The status is judged before the body is parsed, so an error page in HTML reports its status
    // and not an unreadable response. A redirect that reaches this point, such as 302, takes the
    // default branch.
    if (response.status < 200 || response.status > 299) {
        switch (response.status) {
        case 401:
        case 403:
            throw WorkspaceError(QStringLiteral("%1 rejected the API key or its permissions.").arg(name));
        case 404:
            throw WorkspaceError(QStringLiteral("%1 couldn’t find the selected model. Check Settings.").arg(name));
        case 429:
            throw WorkspaceError(QStringLiteral("%1 reached a rate or spending limit.").arg(name));
        default:
            throw WorkspaceError(QStringLiteral("%1 returned HTTP %2. Check your provider account.").arg(name).arg(response.status));
        }
    }
    const std::optional<QJsonObject> object = json::parseObject(response.body);
    if (!object)
        throw WorkspaceError(QStringLiteral("The provider returned an unreadable response."));
    co_return *object;
}

} // namespace providers
} // namespace quillmere
