/*
 * Keeps each provider's API key as one item in the desktop keyring and turns keyring failures into
 * sentences for the writer. One table maps a provider to its raw name, display name and article;
 * lookups in both directions walk it. A key being saved goes through validProviderKey, then an
 * optional look for an existing item, then the write. storeProviderKey lets SecretStoreError
 * through, while the save, read and delete calls catch it and hand it to keyringFailure.
 */
#include "providers/ProviderKey.h"

#include "workspace/WorkspaceError.h"

#include <QDBusConnection>
#include <QStringDecoder>

namespace quillmere {

namespace {

// The raw text does double duty: it is the keyring account, and WritingProviders builds settings
// names from it, such as "openaiModel". Changing one would leave keys already stored under the old
// account unfound.
struct KeyInfo {
    ProviderKey key;
    const char* raw;
    const char* name;
    // The article a sentence puts before the name, as the name is said aloud ("an X", "a Gemini").
    const char* article;
};

// Every ProviderKey enumerator needs a row here, because info() has no fallback for one that is
// absent.
constexpr KeyInfo keyInfo[] = {
    {ProviderKey::anthropic, "anthropic", "Anthropic", "An"},
    {ProviderKey::openai, "openai", "OpenAI", "An"},
    {ProviderKey::gemini, "gemini", "Gemini", "A"},
    {ProviderKey::apify, "apify", "Apify", "An"},
    {ProviderKey::x, "x", "X Bearer Token", "An"},
};

const KeyInfo& info(ProviderKey key)
{
    for (const KeyInfo& entry : keyInfo) {
        if (entry.key == key)
            return entry;
    }
    // Reaching this point is undefined behaviour, so a key cast from an unlisted number must not
    // be passed in.
    Q_UNREACHABLE();
}

// White space and line breaks: general category Z, U+000A to U+000D and U+0085.
bool isTrimmed(char32_t scalar)
{
    // These code points are control characters, which the category switch below would not match.
    // Tab, U+0009, lies outside the range, so it stays on the key and the control check in
    // validProviderKey then refuses it.
    if ((scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85)
        return true;
    switch (QChar::category(scalar)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// qtkeychain's NoBackendAvailable, and OtherError, which is what it reports when it cannot reach
// any session bus to ask.
constexpr int noKeyringCode = 5;
constexpr int otherErrorCode = 7;

// A keyring that is not there is told apart from one that refused: the first is a setup to mend,
// the second carries the keyring's own status.
[[noreturn]] void keyringFailure(const SecretStoreError& error, ProviderKey provider)
{
    const QString name = displayName(provider);
    // Code 7 alone is ambiguous, so the session bus decides: with no connection the keyring counts
    // as absent, and with one the writer sees the status, as in "couldn’t update Gemini (7)".
    if (error.code() == noKeyringCode || (error.code() == otherErrorCode && !QDBusConnection::sessionBus().isConnected()))
        throw WorkspaceError(QStringLiteral("No desktop keyring is answering on this computer, so the %1 key can’t be kept.").arg(name));
    throw WorkspaceError(QStringLiteral("The desktop keyring couldn’t update %1 (%2).").arg(name).arg(error.code()));
}

QString account(ProviderKey provider) { return rawValue(provider); }
QString service() { return QString::fromLatin1(providers::providerKeyService); }

} // namespace

QString rawValue(ProviderKey key) { return QString::fromLatin1(info(key).raw); }

std::optional<ProviderKey> providerKeyFromRaw(const QString& raw)
{
    for (const KeyInfo& entry : keyInfo) {
        if (raw == QLatin1String(entry.raw))
            return entry.key;
    }
    return std::nullopt;
}

QString displayName(ProviderKey key) { return QString::fromLatin1(info(key).name); }

namespace providers {

std::optional<QString> validProviderKey(const QString& entered)
{
    // Working on whole code points lets a character outside the basic plane be judged by its own
    // category, not as two surrogates.
    const QList<uint> scalars = entered.toUcs4();
    qsizetype first = 0;
    qsizetype end = scalars.size();
    // The two loops stop at each other, so input of nothing but white space ends with first equal
    // to end and is refused below as zero bytes.
    while (first < end && isTrimmed(scalars[first]))
        ++first;
    while (end > first && isTrimmed(scalars[end - 1]))
        --end;
    // Only the trimmed range is checked: a line break after "abc" is gone by now, while one
    // between "ab" and "c" refuses the key. Format characters include invisible ones such as the
    // zero-width space.
    for (qsizetype i = first; i < end; ++i) {
        const auto category = QChar::category(char32_t(scalars[i]));
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return std::nullopt;
    }
    const QString key = QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData() + first), end - first);
    // The limit counts the encoded bytes that get stored, not characters, so "é" uses two of the
    // 8,191.
    const qsizetype bytes = key.toUtf8().size();
    if (bytes < 1 || bytes > 8191)
        return std::nullopt;
    return key;
}

// The key is taken by value so that it lives in the coroutine across suspensions; the store is a
// reference and must outlive the task. Validation comes first, so an invalid key fails without any
// keyring call.
QCoro::Task<void> storeProviderKey(SecretStore& secrets, ProviderKey provider, QString key, bool replaceExisting)
{
    const std::optional<QString> valid = validProviderKey(key);
    if (!valid)
        throw WorkspaceError(QStringLiteral("Enter a valid %1 key.").arg(displayName(provider)));
    // Presence alone decides: an item holding empty data still counts as saved. With
    // replaceExisting true this read is skipped and the write goes ahead directly.
    if (!replaceExisting) {
        const std::optional<QByteArray> existing = co_await secrets.read(service(), account(provider));
        if (existing)
            throw WorkspaceError(QStringLiteral("%1 %2 key is already saved. Request a replacement to change it.")
                                     .arg(QLatin1String(info(provider).article), displayName(provider)));
    }
    co_await secrets.write(service(), account(provider), valid->toUtf8());
}

QCoro::Task<void> saveProviderKey(SecretStore& secrets, ProviderKey provider, QString key, bool replaceExisting)
{
    try {
        co_await storeProviderKey(secrets, provider, std::move(key), replaceExisting);
    } catch (const SecretStoreError& error) {
        keyringFailure(error, provider);
    }
}

QCoro::Task<QString> readProviderKey(SecretStore& secrets, ProviderKey provider)
{
    std::optional<QByteArray> data;
    try {
        data = co_await secrets.read(service(), account(provider));
    } catch (const SecretStoreError& error) {
        keyringFailure(error, provider);
    }
    if (!data)
        throw WorkspaceError(QStringLiteral("Add your %1 key in Settings.").arg(displayName(provider)));
    // Stateless makes a multi-byte sequence cut off at the end an error instead of being held back
    // for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder. With auto here nothing would be decoded
    // yet, and hasError() would be asked too early.
    const QString key = decoder(*data);
    if (decoder.hasError() || key.isEmpty())
        throw WorkspaceError(QStringLiteral("Could not read the %1 key.").arg(displayName(provider)));
    co_return key;
}

QCoro::Task<bool> isProviderKeySaved(SecretStore& secrets, ProviderKey provider)
{
    // Only asks whether the item is there: the key itself is never fetched for this.
    try {
        const bool stored = co_await secrets.isStored(service(), account(provider));
        co_return stored;
    } catch (const SecretStoreError&) {
        co_return false;
    }
}

QCoro::Task<void> deleteProviderKey(SecretStore& secrets, ProviderKey provider)
{
    try {
        co_await secrets.remove(service(), account(provider));
    } catch (const SecretStoreError& error) {
        keyringFailure(error, provider);
    }
}

const QString noKeyringSentence =
    QStringLiteral("No desktop keyring is answering on this computer. Unlock the desktop keyring and try again.");

// Code 7 counts as a missing keyring here without asking the session bus, so only other codes
// reach the caller's sentence. That sentence needs a %1, or the status is not shown.
void keyringFailed(const SecretStoreError& error, const QString& sentence)
{
    // 5: no back end; 7: the Secret Service could not be reached at all.
    if (error.code() == 5 || error.code() == 7)
        throw WorkspaceError(noKeyringSentence);
    throw WorkspaceError(sentence.arg(error.code()));
}

} // namespace providers
} // namespace quillmere
