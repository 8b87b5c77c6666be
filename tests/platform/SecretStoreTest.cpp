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

// Presence is asked of the Secret Service by the attributes qtkeychain writes, so an item written
// by one store (or another process) is found by another, and removal is seen at once.
TEST(KeyringSecretStore, TellsWhetherAnItemIsStoredWithoutReadingIt)
{
    KeyringSecretStore writer;
    const QString service = "com.dunmarrow.quillmere.native.test";
    const QString account = QUuid::createUuid().toString();
    try {
        test::await(writer.write(service, account, "secret bytes"));
    } catch (const SecretStoreError& error) {
        GTEST_SKIP() << "no keyring: " << error.message().toStdString();
    }
    KeyringSecretStore asker;
    EXPECT_TRUE(test::await(asker.isStored(service, account)));
    EXPECT_FALSE(test::await(asker.isStored(service, account + "-other")));
    EXPECT_FALSE(test::await(asker.isStored(service + ".other", account)));

    // The store's own write and removal replace its cached answer.
    EXPECT_TRUE(test::await(writer.isStored(service, account)));
    test::await(writer.remove(service, account));
    EXPECT_FALSE(test::await(writer.isStored(service, account)));
    const QString second = QUuid::createUuid().toString();
    EXPECT_FALSE(test::await(writer.isStored(service, second)));
    test::await(writer.write(service, second, "x"));
    EXPECT_TRUE(test::await(writer.isStored(service, second)));
    test::await(writer.remove(service, second));
}
