/*
 * Checks, serialises and stores the R2 connection as one JSON item in the keyring. save()
 * validates, converts with toJson() and writes; saved() goes the other way through fromJson() and
 * validates again, so a stored item that breaks the rules never reaches a client. Keyring errors
 * leave as a WorkspaceError built from one shared sentence. The service and account constants name
 * the item, so save(), saved() and remove() must keep using the same pair.
 */
#include "publishing/r2/R2Profile.h"

#include "providers/ProviderKey.h"
#include "workspace/WorkspaceError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace quillmere {

namespace {

const QString keyringSentence = QStringLiteral("The desktop keyring could not access the R2 connection (%1).");

// This is a plain search, so a pattern has to anchor itself. The callers use \A and \z rather than
// ^ and $, because $ would also accept a trailing newline, as from a pasted key.
bool matches(const QString& pattern, const QString& text)
{
    const QRegularExpression expression(pattern);
    return expression.match(text).hasMatch();
}

// A keyring failure as one sentence: the keyring's status, never its own text.
[[noreturn]] void keyringFailed(const SecretStoreError& error) { providers::keyringFailed(error, keyringSentence); }

} // namespace

// "default" stands for no jurisdiction label in the endpoint host; R2Signer::host() inserts the
// other names as written here, so an entry must be spelled as the host label.
const QStringList R2Configuration::jurisdictions{QStringLiteral("default"), QStringLiteral("eu"), QStringLiteral("us"),
                                                 QStringLiteral("fedramp")};
// Changing either name would make saved() look for a different item and report that no connection
// exists.
const QString R2Profile::keyringService = QStringLiteral("com.dunmarrow.quillmere.native.r2");
const QString R2Profile::keyringAccount = QStringLiteral("configuration");

void R2Configuration::validate() const
{
    // Lowercase hex only. The account ID becomes the first label of the endpoint host, so the
    // strict pattern also keeps dots and slashes out of the address.
    if (!matches(QStringLiteral("\\A[a-f0-9]{32}\\z"), accountId))
        throw WorkspaceError(QStringLiteral("Enter the 32-character Cloudflare account ID."));
    // One character, then 1 to 61, then one more gives the 3 to 63 range. "a-b" passes; "ab" is
    // too short and "-ab" starts with a hyphen.
    if (!matches(QStringLiteral("\\A[a-z0-9][a-z0-9-]{1,61}[a-z0-9]\\z"), bucket))
        throw WorkspaceError(QStringLiteral("Use a bucket name with 3–63 lowercase letters, numbers, or hyphens."));
    if (!jurisdictions.contains(jurisdiction))
        throw WorkspaceError(QStringLiteral("Choose the bucket’s R2 jurisdiction."));
}

void R2Profile::validate() const
{
    configuration.validate();
    // Lengths and characters are checked, not whether the pair works. Both parts share one
    // sentence, so the message does not tell which was refused.
    if (!matches(QStringLiteral("\\A[A-Za-z0-9_-]{16,256}\\z"), accessKeyId)
        || !matches(QStringLiteral("\\A[A-Za-z0-9/+=_-]{32,1024}\\z"), secretAccessKey))
        throw WorkspaceError(QStringLiteral("Enter the S3 Access Key ID and Secret Access Key from Cloudflare R2."));
}

QByteArray R2Profile::toJson() const
{
    // The key names and the nesting must stay in step with fromJson(), which refuses an item when
    // one of them is missing.
    const QJsonObject object{
        {QStringLiteral("configuration"),
         QJsonObject{{QStringLiteral("accountId"), configuration.accountId},
                     {QStringLiteral("bucket"), configuration.bucket},
                     {QStringLiteral("jurisdiction"), configuration.jurisdiction}}},
        {QStringLiteral("accessKeyId"), accessKeyId},
        {QStringLiteral("secretAccessKey"), secretAccessKey}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<R2Profile> R2Profile::fromJson(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Text that is not JSON parses to a null document, so it ends here just like a JSON array
    // does.
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue configuration = object.value(QStringLiteral("configuration"));
    if (!configuration.isObject())
        return std::nullopt;
    const QJsonObject location = configuration.toObject();
    // The order matters: the return below picks these values by index. A missing key yields an
    // undefined value, which is not a string and so fails the check in the loop; an empty string
    // passes here and is left to validate().
    const QJsonValue fields[] = {location.value(QStringLiteral("accountId")), location.value(QStringLiteral("bucket")),
                                 location.value(QStringLiteral("jurisdiction")), object.value(QStringLiteral("accessKeyId")),
                                 object.value(QStringLiteral("secretAccessKey"))};
    for (const QJsonValue& field : fields) {
        if (!field.isString())
            return std::nullopt;
    }
    return R2Profile{{fields[0].toString(), fields[1].toString(), fields[2].toString()}, fields[3].toString(), fields[4].toString()};
}

QCoro::Task<void> R2Profile::save(SecretStore& keyring, bool replaceExisting) const
{
    // Validation comes before the keyring is touched, so a refused profile cannot replace a good
    // one.
    validate();
    const QByteArray json = toJson();
    try {
        if (!replaceExisting) {
            // The item's presence is enough to refuse; its content is not parsed, so even an
            // unreadable item is kept unless a replacement was requested.
            const bool stored = (co_await keyring.read(keyringService, keyringAccount)).has_value();
            if (stored)
                throw WorkspaceError(QStringLiteral("An R2 connection is already saved. Request a replacement to change it."));
        }
        co_await keyring.write(keyringService, keyringAccount, json);
    } catch (const SecretStoreError& error) {
        keyringFailed(error);
    }
}

QCoro::Task<std::optional<R2Profile>> R2Profile::saved(SecretStore& keyring)
{
    std::optional<QByteArray> data;
    try {
        data = co_await keyring.read(keyringService, keyringAccount);
    } catch (const SecretStoreError& error) {
        // This call never returns. Without that, a keyring failure would fall through with empty
        // data and look like a connection that was never saved.
        keyringFailed(error);
    }
    if (!data)
        co_return std::nullopt;
    std::optional<R2Profile> profile = fromJson(*data);
    // An item that exists but has the wrong shape throws instead of returning none, so the writer
    // is told to configure again. A well-formed item with a bad value gets the sentence of the
    // broken rule from validate().
    if (!profile)
        throw WorkspaceError(QStringLiteral("The saved R2 connection could not be read. Configure it again."));
    profile->validate();
    co_return profile;
}

QCoro::Task<void> R2Profile::remove(SecretStore& keyring)
{
    try {
        // The item is removed without being read first, so a connection that saved() refuses can
        // still be cleared.
        co_await keyring.remove(keyringService, keyringAccount);
    } catch (const SecretStoreError& error) {
        keyringFailed(error);
    }
}

} // namespace quillmere
