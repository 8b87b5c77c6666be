#include "platform/secrets/SecretStore.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace quillmere {

namespace {

// Jobs delete themselves by default; these are owned here so they outlive the await.
template <typename Job>
QCoro::Task<void> run(Job& job)
{
    job.setAutoDelete(false);
    auto finished = qCoro(&job, &QKeychain::Job::finished);
    job.start();
    co_await std::move(finished);
}

} // namespace

QCoro::Task<std::optional<QByteArray>> KeyringSecretStore::read(QString service, QString account)
{
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(service);
    job->setKey(account);
    co_await run(*job);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw SecretStoreError(int(job->error()), job->errorString());
    co_return job->binaryData();
}

QCoro::Task<void> KeyringSecretStore::write(QString service, QString account, QByteArray data)
{
    auto job = std::make_unique<QKeychain::WritePasswordJob>(service);
    job->setKey(account);
    job->setBinaryData(data);
    co_await run(*job);
    if (job->error() != QKeychain::NoError)
        throw SecretStoreError(int(job->error()), job->errorString());
}

QCoro::Task<void> KeyringSecretStore::remove(QString service, QString account)
{
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(service);
    job->setKey(account);
    co_await run(*job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecretStoreError(int(job->error()), job->errorString());
}

} // namespace quillmere
