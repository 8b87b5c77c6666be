#pragma once
// The outside services the writer brings an API key of their own for, and the one place those keys
// are kept: the desktop keyring, one item per service under a fixed service name. Keys are trimmed
// and checked before they are stored, never written anywhere else, and read fresh on every use, so
// a key saved by the agent server is seen by the window at once. Without a keyring every operation
// fails with one sentence; there is no fallback to a file.

#include "platform/secrets/SecretStore.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <optional>

namespace quillmere {

// Declaration order is the order of every list of keys.
enum class ProviderKey { anthropic, openai, gemini, apify, x };

// The raw value, which is also the keyring account: "anthropic", "openai", "gemini", "apify", "x".
QString rawValue(ProviderKey key);
// Exact, case-sensitive: "Anthropic" or "claude" give nothing.
std::optional<ProviderKey> providerKeyFromRaw(const QString& raw);
// "Anthropic", "OpenAI", "Gemini", "Apify", "X Bearer Token".
QString displayName(ProviderKey key);
inline constexpr std::array<ProviderKey, 5> allProviderKeys{ProviderKey::anthropic, ProviderKey::openai,
                                                            ProviderKey::gemini, ProviderKey::apify, ProviderKey::x};

namespace providers {

// The keyring service every provider key is stored under.
inline constexpr const char* providerKeyService = "com.dunmarrow.quillmere.native.providers";

// The sentence of a keyring that does not answer.
extern const QString noKeyringSentence;
// Without a keyring that answers, throws noKeyringSentence; other keyring failures become
// `sentence` with the keyring's status as %1, which never holds a secret.
[[noreturn]] void keyringFailed(const SecretStoreError& error, const QString& sentence);

// The key as it would be stored: trimmed of white space and line breaks at both ends, 1 to 8,191
// UTF-8 bytes, with no control or format character inside. Nothing when it is not valid.
std::optional<QString> validProviderKey(const QString& entered);

// Stores a valid key. With `replaceExisting` false a saved key is left alone and the call fails.
// Throws "Enter a valid <Name> key.", "A <Name> key is already saved. Request a replacement to
// change it." ("An" before Anthropic, OpenAI, Apify and X Bearer Token) or a keyring sentence.
QCoro::Task<void> saveProviderKey(SecretStore& secrets, ProviderKey provider, QString key, bool replaceExisting);
// saveProviderKey with the keyring's own failure left to the caller: the same check and the same
// refusals, for a caller that words a keyring failure in its own sentence.
QCoro::Task<void> storeProviderKey(SecretStore& secrets, ProviderKey provider, QString key, bool replaceExisting);
// The key exactly as stored. Throws "Add your <Name> key in Settings.", "Could not read the <Name>
// key." (empty or not UTF-8) or a keyring sentence.
QCoro::Task<QString> readProviderKey(SecretStore& secrets, ProviderKey provider);
// Whether a key is stored, asked of the keyring without reading the key; false for every
// failure, a missing keyring included.
QCoro::Task<bool> isProviderKeySaved(SecretStore& secrets, ProviderKey provider);
// Removes the key; removing one that is not there succeeds.
QCoro::Task<void> deleteProviderKey(SecretStore& secrets, ProviderKey provider);

} // namespace providers
} // namespace quillmere
