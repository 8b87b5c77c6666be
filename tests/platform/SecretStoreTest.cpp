#include "platform/secrets/SecretStore.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QUuid>

using namespace quillmere;

// Runs against the session's keyring (a throwaway one under `make test`); skipped where none answers.
TEST(KeyringSecretStore, WritesReadsAndRemovesAnItem)
{
    KeyringSecretStore store;
    const QString service = "com.dunmarrow.quillmere.native.test";
    const QString account = QUuid::createUuid().toString();
    try {
        test::await(store.write(service, account, "secret bytes"));
    } catch (const SecretStoreError& error) {
        GTEST_SKIP() << "no keyring: " << error.message().toStdString();
    }
    EXPECT_EQ(test::await(store.read(service, account)), QByteArray("secret bytes"));
    test::await(store.remove(service, account));
    EXPECT_FALSE(test::await(store.read(service, account)));
    test::await(store.remove(service, account));
}
