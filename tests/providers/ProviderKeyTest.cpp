/*
 * Checks how provider API keys are named, validated, saved, read and deleted. Plain value tests
 * cover the names and the trimming rules; the fixture tests then run the save, read, look-up and
 * delete functions against an in-memory secret store that counts its calls and can be told to
 * fail. The last pair uses the real keyring store, with one test starting this same program again
 * as a child that has no session bus. Failures are compared by their full sentences, so changing a
 * message means changing it here as well.
 */
#include "providers/ProviderKey.h"

#include "support/ErrorText.h"
#include "support/TestSupport.h"
#include "support/fakes/MemorySecretStore.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::providers;

namespace {

// The service name the keys are filed under, used to look into the store directly, past the
// functions being tested.
const QString service = QString::fromLatin1(providerKeyService);

class ProviderKeyTest : public ::testing::Test {
protected:
    MemorySecretStore secrets;

    // Gives the error's sentence, or an empty string when the key was saved. `replace` decides
    // whether an existing key may be overwritten.
    QString save(ProviderKey provider, const QString& key, bool replace)
    {
        return test::errorOf([&] { test::await(saveProviderKey(secrets, provider, key, replace)); });
    }
    // For keys that should be there: a failed read throws out of it and fails the test. readError
    // is for the cases meant to fail.
    QString read(ProviderKey provider) { return test::await(readProviderKey(secrets, provider)); }
    QString readError(ProviderKey provider)
    {
        return test::errorOf([&] { test::await(readProviderKey(secrets, provider)); });
    }
    bool saved(ProviderKey provider) { return test::await(isProviderKeySaved(secrets, provider)); }
};

} // namespace

TEST(ProviderKeyValues, RawValuesNamesAndOrder)
{
    const QStringList raws{"anthropic", "openai", "gemini", "apify", "x"};
    const QStringList names{"Anthropic", "OpenAI", "Gemini", "Apify", "X Bearer Token"};
    // The three lists run in parallel, so index 1 must be openai, "openai" and "OpenAI" alike. The
    // raw value is also the account name in the keyring, so changing one would lose sight of keys
    // already saved.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rawValue(allProviderKeys[i]), raws[i]);
        EXPECT_EQ(displayName(allProviderKeys[i]), names[i]);
        EXPECT_EQ(providerKeyFromRaw(raws[i]), allProviderKeys[i]);
    }
    // The lookup is exact: another letter case, an alias, a leading space and the empty string all
    // find nothing.
    for (const QString other : {"Anthropic", "claude", "", " openai", "X"})
        EXPECT_FALSE(providerKeyFromRaw(other)) << other.toStdString();
}

TEST(ProviderKeyValues, ValidKeysAreTrimmedAndChecked)
{
    // Trimming comes before measuring: 8,191 letters with a space and a line break around them
    // still pass. The limit counts UTF-8 bytes, not letters, so 4,096 two-byte letters make 8,192
    // and are refused. Control and invisible characters left after trimming refuse the key, and a
    // byte-order mark is not trimmed as white space.
    const struct {
        const char* name;
        QString entered;
        std::optional<QString> stored;
    } cases[] = {
        {"spaces and a line break around", "  sk-abc\n", QString("sk-abc")},
        {"spaces inside stay", "sk a b", QString("sk a b")},
        {"no-break space and U+0085 trimmed", QString::fromUtf8("\u00a0sk\u0085"), QString("sk")},
        {"8,191 bytes", QString(8191, 'k'), QString(8191, 'k')},
        {"8,191 bytes after trimming", " " + QString(8191, 'k') + "\r\n", QString(8191, 'k')},
        {"8,192 bytes", QString(8192, 'k'), std::nullopt},
        {"8,192 bytes of two-byte letters", QString(4096, QChar(0xe9)), std::nullopt},
        {"tab inside", "sk\tabc", std::nullopt},
        {"zero-width joiner inside", QString::fromUtf8("sk\u200dabc"), std::nullopt},
        {"byte-order mark", QChar(0xfeff) + QString("sk"), std::nullopt},
        {"only white space", " \n\t ", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validProviderKey(c.entered), c.stored) << c.name;
}

TEST_F(ProviderKeyTest, SavedKeysAreStoredTrimmedUnderTheirAccountAndReadBackExactly)
{
    EXPECT_FALSE(saved(ProviderKey::openai));
    EXPECT_EQ(save(ProviderKey::openai, "  sk-live \n", false), QString());
    EXPECT_EQ(test::await(secrets.read(service, "openai")), QByteArray("sk-live"));
    EXPECT_EQ(read(ProviderKey::openai), "sk-live");
    // Remembered so that the two look-ups that follow can be shown to add no read of the secret
    // itself.
    const int reads = secrets.reads();
    EXPECT_TRUE(saved(ProviderKey::openai));
    EXPECT_FALSE(saved(ProviderKey::anthropic));
    EXPECT_EQ(secrets.reads(), reads) << "asking whether a key is saved never reads it";
    // One look-up for each of the three saved() calls so far; the save and the reads in between
    // add none.
    EXPECT_EQ(secrets.lookups(), 3);

    // Without `replace` an existing key is refused, and the old one must survive the attempt.
    EXPECT_EQ(save(ProviderKey::openai, "sk-new", false), "An OpenAI key is already saved. Request a replacement to change it.");
    EXPECT_EQ(read(ProviderKey::openai), "sk-live") << "the old key stays";
    EXPECT_EQ(save(ProviderKey::openai, "sk-new", true), QString());
    EXPECT_EQ(read(ProviderKey::openai), "sk-new");

    EXPECT_EQ(save(ProviderKey::gemini, "g-key", true), QString()) << "replacing adds a missing key";
    EXPECT_EQ(read(ProviderKey::gemini), "g-key");

    // Validation refuses the key even with `replace` set, before anything in the store changes.
    EXPECT_EQ(save(ProviderKey::anthropic, "a\tb", true), "Enter a valid Anthropic key.");
    EXPECT_EQ(save(ProviderKey::openai, "   ", true), "Enter a valid OpenAI key.");
    EXPECT_EQ(read(ProviderKey::openai), "sk-new") << "a refused key changes nothing";

    test::await(deleteProviderKey(secrets, ProviderKey::openai));
    EXPECT_FALSE(saved(ProviderKey::openai));
    test::await(deleteProviderKey(secrets, ProviderKey::openai)); // not there: still fine
}

TEST_F(ProviderKeyTest, ReadingMissingOrUnreadableKeysFailsWithTheirSentences)
{
    EXPECT_EQ(readError(ProviderKey::gemini), "Add your Gemini key in Settings.");
    EXPECT_EQ(readError(ProviderKey::x), "Add your X Bearer Token key in Settings.");
    // Written straight into the store, since saveProviderKey would refuse an empty key. An entry
    // that exists but is empty gets the "could not read" sentence, not the one for a missing key.
    test::await(secrets.write(service, "apify", QByteArray()));
    EXPECT_EQ(readError(ProviderKey::apify), "Could not read the Apify key.");
    // The bytes 0xFF and 0xFE never occur in UTF-8, so this entry cannot be decoded as text.
    test::await(secrets.write(service, "apify", QByteArray("\xff\xfe key")));
    EXPECT_EQ(readError(ProviderKey::apify), "Could not read the Apify key.");
}

TEST_F(ProviderKeyTest, AKeyringThatRefusesGivesItsStatusAndChangesNothing)
{
    test::await(secrets.write(service, "openai", "sk-old"));
    // From here each store operation fails with status 4, which must appear in the sentence.
    secrets.failWith(4);
    EXPECT_EQ(save(ProviderKey::openai, "sk-new", true), "The desktop keyring couldn’t update OpenAI (4).");
    EXPECT_EQ(readError(ProviderKey::openai), "The desktop keyring couldn’t update OpenAI (4).");
    EXPECT_EQ(test::errorOf([&] { test::await(deleteProviderKey(secrets, ProviderKey::openai)); }),
              "The desktop keyring couldn’t update OpenAI (4).");
    // The look-up has no error to give, so a refusing keyring counts as "not saved", although the
    // old key is still there.
    EXPECT_FALSE(saved(ProviderKey::openai));
    secrets.failWith(5); // no keyring back end at all
    EXPECT_EQ(readError(ProviderKey::anthropic),
              "No desktop keyring is answering on this computer, so the Anthropic key can’t be kept.");
    // Clears the failure, to show that the refused save and delete left "sk-old" in place.
    secrets.failWith(0);
    EXPECT_EQ(read(ProviderKey::openai), "sk-old");
}

// Runs only inside the child process started below, which has no session bus to reach.
TEST(ProviderKeyKeyring, WithoutASessionBusChild)
{
    // In an ordinary run the variable is not set, so the test skips itself instead of touching the
    // real keyring of whoever runs it.
    if (qEnvironmentVariable("QUILLMERE_NO_KEYRING_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "run by WithoutASessionBusEveryOperationFailsWithOneSentence";
    KeyringSecretStore keyring;
    const QString sentence = "No desktop keyring is answering on this computer, so the OpenAI key can’t be kept.";
    EXPECT_EQ(test::errorOf([&] { test::await(saveProviderKey(keyring, ProviderKey::openai, "sk-test", true)); }), sentence);
    EXPECT_EQ(test::errorOf([&] { test::await(readProviderKey(keyring, ProviderKey::openai)); }), sentence);
    EXPECT_FALSE(test::await(isProviderKeySaved(keyring, ProviderKey::openai)));
}

// A second process is used so that only its environment changes and the other tests keep theirs.
TEST(ProviderKeyKeyring, WithoutASessionBusEveryOperationFailsWithOneSentence)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUILLMERE_NO_KEYRING_CHILD", "1");
    // A socket path that does not exist, so connecting to the bus fails. The display variables are
    // removed too, leaving no desktop session to fall back on.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillmere-no-bus");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    child.setProcessEnvironment(environment);
    // Both output streams are joined, so a failure message below shows everything the child
    // printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter names the child test as text, so renaming that test means changing it here.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ProviderKeyKeyring.WithoutASessionBusChild", "--gtest_also_run_disabled_tests=0"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough: GoogleTest also exits with 0 when the test was skipped or
    // the filter matched nothing. Only a test that really ran gives "1 test" here.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
