#pragma once
// The writer's Cloudflare R2 connection: where the bucket lives (R2Configuration, not secret; it
// travels in publishing plans and in the records of uploaded objects) and the bucket-scoped S3 key
// pair (R2Profile). The profile exists in memory and in one keyring item only; every reader reads
// the item afresh, and its secret is never shown, logged or written anywhere else.

#include "platform/secrets/SecretStore.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace quillmere {

struct R2Configuration {
    QString accountId;
    QString bucket;
    QString jurisdiction; // "default" or a jurisdiction name
    bool operator==(const R2Configuration&) const = default;

    // The jurisdictions, in the order a choice shows them.
    static const QStringList jurisdictions;

    // Throws WorkspaceError with the first rule broken: account, bucket, jurisdiction.
    void validate() const;
};

struct R2Profile {
    R2Configuration configuration;
    QString accessKeyId;
    QString secretAccessKey;

    // The keyring item that holds the profile; there is exactly one.
    static const QString keyringService;
    static const QString keyringAccount;

    // The configuration's rules, then the key pair's.
    void validate() const;

    // Validates and stores the profile. Without `replaceExisting` an item already there is kept and
    // the save refused; with it the item is overwritten or made. A failed save leaves the item as it was.
    QCoro::Task<void> save(SecretStore& keyring, bool replaceExisting) const;
    // The stored profile, validated; none when no item exists.
    static QCoro::Task<std::optional<R2Profile>> saved(SecretStore& keyring);
    // Removes the item; one that is not there counts as removed.
    static QCoro::Task<void> remove(SecretStore& keyring);

    // The item's JSON form and its strict reader (all six keys as strings; none when not).
    QByteArray toJson() const;
    static std::optional<R2Profile> fromJson(const QByteArray& json);
};

} // namespace quillmere
