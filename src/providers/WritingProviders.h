#pragma once
// The configuration of the cloud writing client: which provider and model write the text, which
// make the pictures, and the Claude workspace, read from the workspace settings with the model
// catalog's defaults; plus the rules every cloud request shares (the model-id rule that keeps ids
// safe inside URL paths, the Anthropic headers) and the one transport they all go through. The
// value also names the keyring and HTTP client the requests use; it holds no key and no connection.

#include "base/CancellationToken.h"
#include "platform/http/HttpClient.h"
#include "providers/ModelCatalog.h"
#include "providers/ProviderKey.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

namespace quillmere {

class SecretStore;

struct WritingProviders {
    // anthropic, openai or gemini.
    ProviderKey writingProvider = ProviderKey::anthropic;
    QString writingModel;
    // openai or gemini.
    ProviderKey imageProvider = ProviderKey::openai;
    QString imageModel;
    // The Claude workspace id, or empty.
    QString anthropicWorkspace;

    // Where the keys are read from and the requests sent; both must outlive every request.
    SecretStore* secrets = nullptr;
    HttpClient* http = nullptr;

    // Reads "provider", "<provider>Model" (unless `modelOverride`), "imageProvider",
    // "<imageProvider>ImageModel" and "anthropicWorkspaceId"; a value that is not text counts as
    // absent and takes the catalog's default. Never fails.
    static WritingProviders fromSettings(const QJsonObject& settings, const std::optional<QString>& modelOverride,
                                         SecretStore& secrets, HttpClient& http);
    // The same with a given catalog (nothing: no defaults).
    static WritingProviders fromSettings(const QJsonObject& settings, const std::optional<QString>& modelOverride,
                                         const std::optional<ProviderCatalog>& catalog);

    // x-api-key, anthropic-version and, when a workspace is set, anthropic-workspace-id. Throws
    // "Enter a valid Claude workspace ID in Settings.".
    HttpHeaders anthropicHeaders(const QString& key) const;
};

namespace providers {

// Limits of the cloud requests.
inline constexpr qint64 textReplyLimit = 10'000'000;
inline constexpr qint64 imageReplyLimit = 30'000'000;
inline constexpr std::chrono::seconds generationTimeout{150};
inline constexpr std::chrono::seconds connectionTestTimeout{15};

// The model unchanged when it is 1 to 100 ASCII letters, digits, ".", "_", ":" or "-" starting with
// a letter or digit; else throws "Choose a valid model in Settings.".
QString validModel(const QString& model);

// One request to a provider: POST of the compact JSON body, or GET without one. Any status outside
// 2xx fails with the provider's sentence, a reply past `limit` bytes with "The provider returned too
// much data.", a reply that is not a JSON object with "The provider returned an unreadable
// response."; time-outs, cancellation and unreachable hosts pass on as HttpError.
QCoro::Task<QJsonObject> providerRequest(HttpClient& http, QString url, ProviderKey provider, HttpHeaders headers,
                                         std::optional<QJsonObject> body, qint64 limit, std::chrono::seconds timeout,
                                         CancellationToken cancellation);

} // namespace providers
} // namespace quillmere
