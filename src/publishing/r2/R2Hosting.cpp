/*
 * Turns the saved R2 connection into a client and keeps the workspace's record of what that client
 * uploaded. savedR2() returns a callable; each call runs readSavedR2(), which reads and checks the
 * profile in the keyring before a client exists. After an upload the caller hands the resulting
 * media to saveR2Media(), which uses isR2ObjectOf() to find the record to update.
 */
#include "publishing/r2/R2Hosting.h"

#include "platform/secrets/SecretStore.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

namespace quillmere {

namespace {

// A plain coroutine, so nothing it uses lives in a lambda that may be gone when it resumes.
QCoro::Task<std::optional<R2Client>> readSavedR2(SecretStore& keyring, HttpClient& http,
                                                 std::shared_ptr<const WallClock> clock)
{
    QCoro::Task<std::optional<R2Profile>> reading = R2Profile::saved(keyring);
    const std::optional<R2Profile> profile = co_await std::move(reading);
    // No saved profile is a normal outcome and gives an empty optional; a keyring failure or a
    // broken item has already thrown from R2Profile::saved().
    if (!profile)
        co_return std::nullopt;
    std::optional<R2Client> client(std::in_place, *profile, http, std::move(clock));
    co_return client;
}

} // namespace

R2Access savedR2(SecretStore& keyring, HttpClient& http, std::shared_ptr<const WallClock> clock)
{
    // The keyring and the HTTP client are captured by reference, while the clock is shared, so
    // each call hands its own copy of the pointer to the coroutine.
    return [&keyring, &http, clock = std::move(clock)] { return readSavedR2(keyring, http, clock); };
}

bool isR2ObjectOf(const WorkspaceRecord& record, const R2Configuration& config)
{
    const QString jurisdiction = record[QStringLiteral("jurisdiction")];
    // An empty stored jurisdiction is read as "default" before comparing: such a record matches a
    // "default" configuration and not an "eu" one. Account and bucket must match exactly, since
    // the same bucket name can exist under another account.
    return record.kind == RecordKind::r2Object && record[RecordField::accountId] == config.accountId
        && record[QStringLiteral("bucket")] == config.bucket
        && (jurisdiction.isEmpty() ? QStringLiteral("default") : jurisdiction) == config.jurisdiction;
}

void saveR2Media(Workspace& workspace, const R2Client::Media& media, const R2Configuration& config)
{
    workspace.requireDatabase();
    // The stored objects, read before the transaction: they stand inside it while nothing is committed since.
    const ReadBeforeChanges objects(workspace, {{.kind = RecordKind::r2Object, .scheduleStates = {}, .longFormStates = {}}});
    workspace.withChanges([&] {
        std::optional<WorkspaceRecord> found;
        // Bucket and key together identify an object. Upload keys are built from the file's hash,
        // so uploading the same file again finds its earlier record here instead of adding a
        // second one.
        for (const WorkspaceRecord& record : objects.currentOrListed()) {
            if (isR2ObjectOf(record, config) && record[QStringLiteral("key")] == media.key) {
                found = record;
                break;
            }
        }
        // Starting from a copy of the found record keeps the fields that are not set below.
        WorkspaceRecord object = found ? *found : WorkspaceRecord::newRecord(RecordKind::r2Object, QString(), workspace.now());
        object.setText(RecordField::accountId, config.accountId);
        object.setText(QStringLiteral("bucket"), config.bucket);
        object.setText(QStringLiteral("jurisdiction"), config.jurisdiction);
        object.setText(QStringLiteral("key"), media.key);
        object.setText(RecordField::type, media.type);
        object.setText(RecordField::name, media.name);
        object.fields.insert(RecordField::size, media.size);
        object.setText(QStringLiteral("uploadedAt"), workspaceTimestamp(workspace.now()));
        workspace.put(object);
    });
}

} // namespace quillmere
