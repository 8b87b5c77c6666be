// set_provider_key and set_r2_credentials: an agent stores a provider key or the R2 connection in
// the desktop keyring. The secrets come only from the server's own environment, never from the
// arguments, and no answer or sentence ever holds one.
#include "agents/AgentToolRegistry.h"

#include "platform/secrets/SecretStore.h"
#include "publishing/r2/R2Profile.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

namespace quillmere::agents {
namespace {

// The environment variable each provider's key is taken from.
QString keyVariable(ProviderKey provider)
{
    // X uses a bearer token, so its variable doesn't follow the pattern. The others are built from
    // the raw name: openai gives QUILLMERE_OPENAI_API_KEY.
    if (provider == ProviderKey::x)
        return QStringLiteral("QUILLMERE_X_BEARER_TOKEN");
    return QStringLiteral("QUILLMERE_%1_API_KEY").arg(rawValue(provider).toUpper());
}

// Reads one secret from the credential environment of the server's setup. A value of only spaces
// counts as unset, and the sentence then names the variable to set.
QString secret(const AgentCall& call, const QString& variable)
{
    const QString value = call.setup.credentialEnvironment.value(variable).trimmed();
    if (value.isEmpty())
        throw WorkspaceError(QStringLiteral("Set %1 in the local Quillmere MCP process environment.").arg(variable));
    return value;
}

// Asks the workspace settings at every call, so switching the permission off takes effect with the
// next one. Both handlers call it first, before they read a secret or touch the keyring.
void requireCredentialSetup(const AgentCall& call)
{
    if (!lookup::isOn(call.workspace.settings(), QStringLiteral("mcpAllowCredentialSetup")))
        throw WorkspaceError(QStringLiteral("Enable credential setup in Quillmere Settings → AI agents."));
}

// Only the JSON value true counts. A missing argument, the text "true" or the number 1 all mean
// that nothing may be replaced.
bool replacing(const AgentCall& call) { return call.arguments.value(QStringLiteral("replace_existing")) == QJsonValue(true); }

// Checks the permission, then the provider name, then the environment, and only then goes to the
// keyring, so a refusal at any of these steps leaves the stored key as it was.
QCoro::Task<QJsonObject> setProviderKey(AgentCall& call)
{
    requireCredentialSetup(call);
    const bool replace = replacing(call);
    const std::optional<ProviderKey> provider = providerKeyFromRaw(call.argument(QStringLiteral("provider")));
    if (!provider)
        throw WorkspaceError(QStringLiteral("Choose anthropic, openai, gemini, apify, or x."));
    const QString key = secret(call, keyVariable(*provider));

    // The settings' own writer: the same check of the key and the same refusals as the window.
    try {
        co_await providers::storeProviderKey(call.keyring(), *provider, key, replace);
    } catch (const SecretStoreError& error) {
        // The second argument puts a literal %1 where %2 stood, so the sentence that reaches
        // keyringFailed() has the provider's name filled in and one placeholder still open. Errors
        // other than SecretStoreError pass through unchanged.
        keyringFailed(error, QStringLiteral("The desktop keyring couldn’t update %1 (%2).").arg(displayName(*provider), QStringLiteral("%1")));
    }
    co_return QJsonObject{{QStringLiteral("provider"), rawValue(*provider)}, {QStringLiteral("saved"), true}};
}

QCoro::Task<QJsonObject> setR2Credentials(AgentCall& call)
{
    requireCredentialSetup(call);
    const bool replace = replacing(call);
    // Spaces around a pasted ID are dropped and capitals lowered, while the bucket below is only
    // trimmed.
    const QString accountID = call.argument(QStringLiteral("account_id")).trimmed().toLower();
    const QString bucket = call.argument(QStringLiteral("bucket")).trimmed();
    const QJsonValue jurisdictionValue = call.arguments.value(QStringLiteral("jurisdiction"));
    // A jurisdiction that is missing or not a string becomes "default"; any string is handed on as
    // given for the profile to judge.
    const QString jurisdiction = jurisdictionValue.isString() ? jurisdictionValue.toString() : QStringLiteral("default");
    // Both secrets are read before the profile is built, so half a pair is not saved. With both
    // unset, the sentence names the access key ID, which is looked up first.
    const QString accessKeyID = secret(call, QStringLiteral("QUILLMERE_R2_ACCESS_KEY_ID"));
    const QString secretAccessKey = secret(call, QStringLiteral("QUILLMERE_R2_SECRET_ACCESS_KEY"));

    // The profile's own writer: the same rules and the same refusal of a silent replacement.
    const R2Profile profile{{accountID, bucket, jurisdiction}, accessKeyID, secretAccessKey};
    co_await profile.save(call.keyring(), replace);
    co_return QJsonObject{{QStringLiteral("provider"), QStringLiteral("r2")}, {QStringLiteral("saved"), true}};
}

} // namespace

// The field names have to match the strings the handlers read from the arguments. The fields that
// aren't required are those with a fallback in the handler: jurisdiction becomes "default" and
// replace_existing false. Both tools are marked destructive, as a replacement overwrites a
// credential already saved.
QList<AgentToolEntry> credentialTools()
{
    return {
        {.name = QStringLiteral("set_provider_key"),
         .summary = QStringLiteral("Save an existing provider key in the desktop keyring. Choose anthropic, openai, gemini, apify, or x. Set QUILLMERE_<PROVIDER>_API_KEY in the local MCP process environment, or QUILLMERE_X_BEARER_TOKEN for X. Requires credential setup permission. Set replace_existing to true only when the user requests a replacement."),
         .fields = {{QStringLiteral("provider"), QStringLiteral("string")}, {QStringLiteral("replace_existing"), QStringLiteral("boolean")}},
         .required = {QStringLiteral("provider")},
         .hints = {.readOnly = false, .destructive = true},
         .answer = AgentToolAnswer::savedCredential,
         .handler = AgentToolRunAsync(setProviderKey)},
        {.name = QStringLiteral("set_r2_credentials"),
         .summary = QStringLiteral("Save Cloudflare R2 media hosting credentials in the desktop keyring. Pass account ID and bucket, plus optional jurisdiction (default, eu, us, fedramp). Set QUILLMERE_R2_ACCESS_KEY_ID and QUILLMERE_R2_SECRET_ACCESS_KEY in the local MCP process environment. Requires credential setup permission. Set replace_existing to true only when the user requests a replacement."),
         .fields = {{QStringLiteral("account_id"), QStringLiteral("string")}, {QStringLiteral("bucket"), QStringLiteral("string")}, {QStringLiteral("jurisdiction"), QStringLiteral("string")}, {QStringLiteral("replace_existing"), QStringLiteral("boolean")}},
         .required = {QStringLiteral("account_id"), QStringLiteral("bucket")},
         .hints = {.readOnly = false, .destructive = true},
         .answer = AgentToolAnswer::savedCredential,
         .handler = AgentToolRunAsync(setR2Credentials)},
    };
}

} // namespace quillmere::agents
