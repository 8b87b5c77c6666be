// The credential tools in-process over a keyring held in memory: the permission, the argument and
// environment rules, replacing, a keyring that does not answer, and that no sentence or answer
// ever carries a secret.
#include "AgentServerFixture.h"

#include "base/Json.h"
#include "support/fakes/MemorySecretStore.h"

namespace quillmere::test {
namespace {

const QString providers = QStringLiteral("com.dunmarrow.quillmere.native.providers");
const QString accountID = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString accessKey = QStringLiteral("AKIA_test_key_0001");
const QString secretKey = QStringLiteral("s3cr3t/+=_-s3cr3t/+=_-s3cr3t/+=_-s3cr3t");

class AgentCredentialTools : public AgentServerFixture {
protected:
    void SetUp() override
    {
        AgentServerFixture::SetUp();
        workspace->set(QStringLiteral("mcpAllowCredentialSetup"), true);
        useEnvironment({{QStringLiteral("QUILLMERE_OPENAI_API_KEY"), QStringLiteral(" sk-openai-secret \n")},
                        {QStringLiteral("QUILLMERE_X_BEARER_TOKEN"), QStringLiteral("x-bearer-secret")},
                        {QStringLiteral("QUILLMERE_GEMINI_API_KEY"), QStringLiteral("   ")},
                        {QStringLiteral("QUILLMERE_R2_ACCESS_KEY_ID"), accessKey},
                        {QStringLiteral("QUILLMERE_R2_SECRET_ACCESS_KEY"), secretKey}});
    }
    void useEnvironment(QHash<QString, QString> environment)
    {
        agents::AgentServerSetup next;
        next.credentialEnvironment = std::move(environment);
        next.secrets = &keyring;
        restart(std::move(next));
    }
    QJsonObject r2(QJsonObject arguments)
    {
        if (!arguments.contains(QStringLiteral("account_id")))
            arguments.insert(QStringLiteral("account_id"), accountID);
        if (!arguments.contains(QStringLiteral("bucket")))
            arguments.insert(QStringLiteral("bucket"), QStringLiteral("media-bucket"));
        return arguments;
    }

    MemorySecretStore keyring;
};

TEST_F(AgentCredentialTools, ProviderKeysComeFromTheEnvironmentOnly)
{
    const QJsonObject saved = ok(QStringLiteral("set_provider_key"), {{QStringLiteral("provider"), QStringLiteral("openai")}});
    EXPECT_EQ(saved, (QJsonObject{{QStringLiteral("provider"), QStringLiteral("openai")}, {QStringLiteral("saved"), true}}));
    EXPECT_EQ(await(keyring.read(providers, QStringLiteral("openai"))), std::optional<QByteArray>("sk-openai-secret"));

    struct Case {
        const char* name;
        QJsonObject arguments;
        QString sentence;
    };
    const std::vector<Case> cases{
        {"capitals", {{QStringLiteral("provider"), QStringLiteral("OpenAI")}}, QStringLiteral("Choose anthropic, openai, gemini, apify, or x.")},
        {"missing", {}, QStringLiteral("Choose anthropic, openai, gemini, apify, or x.")},
        {"blank variable", {{QStringLiteral("provider"), QStringLiteral("gemini")}},
         QStringLiteral("Set QUILLMERE_GEMINI_API_KEY in the local Quillmere MCP process environment.")},
        {"unset variable", {{QStringLiteral("provider"), QStringLiteral("anthropic")}},
         QStringLiteral("Set QUILLMERE_ANTHROPIC_API_KEY in the local Quillmere MCP process environment.")},
        {"already saved", {{QStringLiteral("provider"), QStringLiteral("openai")}},
         QStringLiteral("An OpenAI key is already saved. Request a replacement to change it.")},
        {"replace as text", {{QStringLiteral("provider"), QStringLiteral("openai")}, {QStringLiteral("replace_existing"), QStringLiteral("true")}},
         QStringLiteral("An OpenAI key is already saved. Request a replacement to change it.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(QStringLiteral("set_provider_key"), c.arguments), c.sentence) << c.name;
    EXPECT_FALSE(call(QStringLiteral("set_provider_key"), {{QStringLiteral("provider"), QStringLiteral("openai")},
                                                           {QStringLiteral("replace_existing"), true}}).isError);
    EXPECT_EQ(ok(QStringLiteral("set_provider_key"), {{QStringLiteral("provider"), QStringLiteral("x")}}).value(QStringLiteral("provider")),
              QStringLiteral("x"));
    EXPECT_EQ(await(keyring.read(providers, QStringLiteral("x"))), std::optional<QByteArray>("x-bearer-secret"));

    workspace->set(QStringLiteral("mcpAllowCredentialSetup"), false);
    EXPECT_EQ(refusal(QStringLiteral("set_provider_key"), {{QStringLiteral("provider"), QStringLiteral("nonsense")}}),
              QStringLiteral("Enable credential setup in Quillmere Settings → AI agents."));
}

TEST_F(AgentCredentialTools, ProviderKeysPassTheSettingsCheck)
{
    // Invisible characters the environment's trimming keeps are refused as the settings refuse them.
    const struct {
        const char* provider;
        const char* variable;
        QString key;
        QString sentence;
    } refused[] = {
        {"openai", "QUILLMERE_OPENAI_API_KEY", QStringLiteral("sk-\u200Bsecret"), QStringLiteral("Enter a valid OpenAI key.")},
        {"anthropic", "QUILLMERE_ANTHROPIC_API_KEY", QStringLiteral("\uFEFFsk-ant-secret"), QStringLiteral("Enter a valid Anthropic key.")},
        {"x", "QUILLMERE_X_BEARER_TOKEN", QStringLiteral("bearer\uFEFF"), QStringLiteral("Enter a valid X Bearer Token key.")},
    };
    for (const auto& c : refused) {
        useEnvironment({{QString::fromLatin1(c.variable), c.key}});
        const QString provider = QString::fromLatin1(c.provider);
        EXPECT_EQ(refusal(QStringLiteral("set_provider_key"), {{QStringLiteral("provider"), provider},
                                                              {QStringLiteral("replace_existing"), true}}),
                  c.sentence)
            << c.provider;
        EXPECT_EQ(await(keyring.read(providers, provider)), std::nullopt) << c.provider;
    }
}

TEST_F(AgentCredentialTools, AnAlreadySavedKeyIsNamedWithItsArticle)
{
    const struct {
        const char* provider;
        const char* variable;
        QString sentence;
    } cases[] = {
        {"anthropic", "QUILLMERE_ANTHROPIC_API_KEY", QStringLiteral("An Anthropic key is already saved. Request a replacement to change it.")},
        {"openai", "QUILLMERE_OPENAI_API_KEY", QStringLiteral("An OpenAI key is already saved. Request a replacement to change it.")},
        {"gemini", "QUILLMERE_GEMINI_API_KEY", QStringLiteral("A Gemini key is already saved. Request a replacement to change it.")},
        {"apify", "QUILLMERE_APIFY_API_KEY", QStringLiteral("An Apify key is already saved. Request a replacement to change it.")},
        {"x", "QUILLMERE_X_BEARER_TOKEN", QStringLiteral("An X Bearer Token key is already saved. Request a replacement to change it.")},
    };
    QHash<QString, QString> environment;
    for (const auto& c : cases)
        environment.insert(QString::fromLatin1(c.variable), QStringLiteral("new-key"));
    useEnvironment(environment);
    for (const auto& c : cases) {
        const QString provider = QString::fromLatin1(c.provider);
        await(keyring.write(providers, provider, "old-key"));
        EXPECT_EQ(refusal(QStringLiteral("set_provider_key"), {{QStringLiteral("provider"), provider}}), c.sentence) << c.provider;
        EXPECT_EQ(await(keyring.read(providers, provider)), std::optional<QByteArray>("old-key")) << c.provider;
    }
}

TEST_F(AgentCredentialTools, R2CredentialsAreCheckedBeforeTheyAreStored)
{
    struct Case {
        const char* name;
        QJsonObject arguments;
        QString sentence;
    };
    const std::vector<Case> cases{
        {"short account", r2({{QStringLiteral("account_id"), QStringLiteral("abc")}}), QStringLiteral("Enter the 32-character Cloudflare account ID.")},
        {"capital bucket", r2({{QStringLiteral("bucket"), QStringLiteral("Media")}}),
         QStringLiteral("Use a bucket name with 3–63 lowercase letters, numbers, or hyphens.")},
        {"hyphen at the end", r2({{QStringLiteral("bucket"), QStringLiteral("media-")}}),
         QStringLiteral("Use a bucket name with 3–63 lowercase letters, numbers, or hyphens.")},
        {"EU", r2({{QStringLiteral("jurisdiction"), QStringLiteral("EU")}}), QStringLiteral("Choose the bucket’s R2 jurisdiction.")},
        {"empty jurisdiction", r2({{QStringLiteral("jurisdiction"), QString()}}), QStringLiteral("Choose the bucket’s R2 jurisdiction.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(QStringLiteral("set_r2_credentials"), c.arguments), c.sentence) << c.name;

    const QJsonObject saved = ok(QStringLiteral("set_r2_credentials"), r2({{QStringLiteral("account_id"), QString(QStringLiteral(" ") + accountID.toUpper() + QStringLiteral("\n"))}}));
    EXPECT_EQ(saved, (QJsonObject{{QStringLiteral("provider"), QStringLiteral("r2")}, {QStringLiteral("saved"), true}}));
    const QJsonObject profile = json::parseObject(*await(keyring.read(QStringLiteral("com.dunmarrow.quillmere.native.r2"),
                                                                      QStringLiteral("configuration")))).value_or(QJsonObject());
    EXPECT_EQ(profile.value(QStringLiteral("configuration")).toObject(),
              (QJsonObject{{QStringLiteral("accountId"), accountID}, {QStringLiteral("bucket"), QStringLiteral("media-bucket")},
                           {QStringLiteral("jurisdiction"), QStringLiteral("default")}}));
    EXPECT_EQ(refusal(QStringLiteral("set_r2_credentials"), r2({})),
              QStringLiteral("An R2 connection is already saved. Request a replacement to change it."));
    EXPECT_FALSE(call(QStringLiteral("set_r2_credentials"), r2({{QStringLiteral("replace_existing"), true}})).isError);

    // The access key's variable is named first, even when both are missing.
    useEnvironment({});
    EXPECT_EQ(refusal(QStringLiteral("set_r2_credentials"), r2({})),
              QStringLiteral("Set QUILLMERE_R2_ACCESS_KEY_ID in the local Quillmere MCP process environment."));
    useEnvironment({{QStringLiteral("QUILLMERE_R2_ACCESS_KEY_ID"), QStringLiteral("short")},
                    {QStringLiteral("QUILLMERE_R2_SECRET_ACCESS_KEY"), QStringLiteral("tiny")}});
    const QString bad = refusal(QStringLiteral("set_r2_credentials"), r2({{QStringLiteral("replace_existing"), true}}));
    EXPECT_EQ(bad, QStringLiteral("Enter the S3 Access Key ID and Secret Access Key from Cloudflare R2."));
}

TEST_F(AgentCredentialTools, AKeyringThatDoesNotAnswerIsOneSentenceWithoutSecrets)
{
    const QString noKeyring =
        QStringLiteral("No desktop keyring is answering on this computer. Unlock the desktop keyring and try again.");
    keyring.failWith(5);
    EXPECT_EQ(refusal(QStringLiteral("set_provider_key"), {{QStringLiteral("provider"), QStringLiteral("openai")}}), noKeyring);
    keyring.failWith(4);
    const QString denied = refusal(QStringLiteral("set_r2_credentials"), r2({}));
    EXPECT_EQ(denied, QStringLiteral("The desktop keyring could not access the R2 connection (4)."));
    keyring.failWith(0);

    agents::AgentServerSetup without;
    without.credentialEnvironment.insert(QStringLiteral("QUILLMERE_OPENAI_API_KEY"), QStringLiteral("sk-openai-secret"));
    restart(std::move(without));
    const ToolAnswer answer = call(QStringLiteral("set_provider_key"), {{QStringLiteral("provider"), QStringLiteral("openai")}});
    EXPECT_EQ(answer.text, noKeyring);
    for (const QString& text : {answer.text, denied})
        for (const QString& secret : {QStringLiteral("sk-openai-secret"), accessKey, secretKey})
            EXPECT_FALSE(text.contains(secret));
}

} // namespace
} // namespace quillmere::test
