// The provider key rows, driven offscreen: over the session's keyring (a throwaway one under the
// test script) for the main road, and over the in-memory keyring for refusals and keyring failures.

#include "providers/ui/ProviderKeyRow.h"

#include "SettingsViewFixture.h"
#include "design/controls/StudioExternalLink.h"
#include "design/controls/StudioLinks.h"
#include "support/fakes/MemorySecretStore.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace quillmere;
using providers::ProviderKeyRow;

namespace {

const QString service = QString::fromLatin1(providers::providerKeyService);

class KeyRows : public test::SettingsView {
protected:
    ProviderKeyRow* showRow(ProviderKey provider, SecretStore& secrets, StudioTheme theme = StudioTheme::paper)
    {
        auto* row = show(new ProviderKeyRow(provider, *workspace, secrets), theme);
        EXPECT_TRUE(test::waitUntil([&] { return !row->busy(); }, 10000));
        return row;
    }
    static void type(ProviderKeyRow* row, const QString& text)
    {
        ASSERT_TRUE(test::clickOn(row->keyField()));
        ASSERT_TRUE(test::pressKey(row->keyField(), Qt::Key_A, Qt::ControlModifier));
        ASSERT_TRUE(test::pressKey(row->keyField(), Qt::Key_Backspace));
        ASSERT_TRUE(test::typeText(row->keyField(), text));
    }
    static void press(QPushButton* button, ProviderKeyRow* row)
    {
        click(button);
        EXPECT_TRUE(test::waitUntil([&] { return !row->busy(); }, 10000));
    }
    // No text on screen holds the secret.
    void expectNotShown(const QString& secret) const
    {
        for (QLabel* label : host->findChildren<QLabel*>())
            EXPECT_FALSE(label->text().contains(secret)) << label->objectName().toStdString();
        for (QLineEdit* field : host->findChildren<QLineEdit*>())
            EXPECT_FALSE(field->text().contains(secret) && field->echoMode() == QLineEdit::Normal);
    }
    QString error() const { return workspace->error().value_or(QString()); }
};

// Skips when no keyring answers; clears the item otherwise.
bool clearKeyring(KeyringSecretStore& keyring, const QString& account)
{
    try {
        test::await(keyring.remove(service, account));
        return true;
    } catch (const SecretStoreError&) {
        return false;
    }
}

} // namespace

TEST_F(KeyRows, SavesReplacesAndRemovesAKeyInTheKeyringWithoutShowingItBack)
{
    KeyringSecretStore elsewhere;
    if (!clearKeyring(elsewhere, QStringLiteral("anthropic")))
        GTEST_SKIP() << "no keyring";
    KeyringSecretStore keyring;
    ProviderKeyRow* row = showRow(ProviderKey::anthropic, keyring);
    EXPECT_FALSE(row->saved());
    EXPECT_EQ(row->titleText()->text(), "Anthropic");
    EXPECT_EQ(row->keyField()->placeholderText(), "API key");
    EXPECT_EQ(row->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(row->saveButton()->isEnabled());
    EXPECT_FALSE(row->removeButton()->isVisible());
    expectFits();

    // Return in the field saves nothing; only the button does, and the key is stored trimmed.
    type(row, QStringLiteral("  sk-ant-first-0001  "));
    EXPECT_TRUE(row->saveButton()->isEnabled());
    ASSERT_TRUE(test::pressKey(row->keyField(), Qt::Key_Return));
    test::settleEvents();
    EXPECT_FALSE(row->busy());
    EXPECT_FALSE(test::await(elsewhere.read(service, QStringLiteral("anthropic"))));
    press(row->saveButton(), row);
    EXPECT_EQ(error(), "");
    EXPECT_EQ(test::await(elsewhere.read(service, QStringLiteral("anthropic"))), std::optional<QByteArray>("sk-ant-first-0001"));
    EXPECT_TRUE(row->saved());
    EXPECT_EQ(row->keyField()->text(), "");
    EXPECT_EQ(row->titleText()->text(), "Anthropic · saved in keyring");
    EXPECT_EQ(row->keyField()->placeholderText(), "Replace key");
    EXPECT_TRUE(row->removeButton()->isVisible());
    expectNotShown(QStringLiteral("sk-ant-first"));
    picture(QStringLiteral("key-row-saved"));

    // A second key replaces the first without a word.
    type(row, QStringLiteral("sk-ant-second-0002"));
    press(row->saveButton(), row);
    EXPECT_EQ(error(), "");
    EXPECT_EQ(test::await(elsewhere.read(service, QStringLiteral("anthropic"))), std::optional<QByteArray>("sk-ant-second-0002"));

    press(row->removeButton(), row);
    EXPECT_FALSE(row->saved());
    EXPECT_EQ(row->keyField()->placeholderText(), "API key");
    EXPECT_EQ(row->titleText()->text(), "Anthropic");
    EXPECT_FALSE(test::await(elsewhere.read(service, QStringLiteral("anthropic"))));

    // A key saved by another process shows when a row next comes on screen; removing it after it
    // went elsewhere is no failure.
    test::await(elsewhere.write(service, QStringLiteral("anthropic"), "sk-from-the-agent-server"));
    KeyringSecretStore fresh;
    row = showRow(ProviderKey::anthropic, fresh);
    EXPECT_TRUE(row->saved());
    EXPECT_EQ(row->keyField()->text(), "");
    expectNotShown(QStringLiteral("sk-from-the-agent-server"));
    test::await(elsewhere.remove(service, QStringLiteral("anthropic")));
    press(row->removeButton(), row);
    EXPECT_FALSE(row->saved());
    EXPECT_EQ(error(), "");
}

TEST_F(KeyRows, RefusalsAndKeyringFailuresKeepTheTypedTextAndTheSavedState)
{
    MemorySecretStore secrets;
    ProviderKeyRow* row = showRow(ProviderKey::openai, secrets);
    struct Case {
        const char* what;
        QString typed;
        bool accepted;
    };
    const Case cases[] = {
        {"only spaces", QStringLiteral("   "), false},
        {"a control character inside", QStringLiteral("sk-a\x01b"), false},
        {"8,192 bytes", QString(8192, QLatin1Char('k')), false},
        {"8,191 bytes", QString(8191, QLatin1Char('k')), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        workspace->setError(std::nullopt);
        row->keyField()->setText(c.typed);
        press(row->saveButton(), row);
        EXPECT_EQ(error(), c.accepted ? QString() : QStringLiteral("Enter a valid OpenAI key."));
        EXPECT_EQ(row->keyField()->text(), c.accepted ? QString() : c.typed);
        EXPECT_EQ(row->saved(), c.accepted);
    }

    // The keyring refuses: the sentence names the status, and the row stays as it was.
    secrets.failWith(4);
    workspace->setError(std::nullopt);
    row->keyField()->setText(QStringLiteral("sk-new"));
    press(row->saveButton(), row);
    EXPECT_EQ(error(), "The desktop keyring couldn’t update OpenAI (4).");
    EXPECT_EQ(row->keyField()->text(), "sk-new");
    EXPECT_TRUE(row->saved());
    workspace->setError(std::nullopt);
    press(row->removeButton(), row);
    EXPECT_EQ(error(), "The desktop keyring couldn’t update OpenAI (4).");
    EXPECT_TRUE(row->saved());
    EXPECT_EQ(row->keyField()->text(), "sk-new") << "removing leaves the field alone";

    // A lookup that fails reads as not saved, silently.
    workspace->setError(std::nullopt);
    row = showRow(ProviderKey::openai, secrets);
    EXPECT_FALSE(row->saved());
    EXPECT_EQ(error(), "");
    // Nothing the rows did ever read a key.
    EXPECT_EQ(secrets.reads(), 0);
    EXPECT_GE(secrets.lookups(), 2);
}

TEST_F(KeyRows, EachProviderNamesItsKeyPageAndHelpTopic)
{
    MemorySecretStore secrets;
    ProviderKeyRow* row = showRow(ProviderKey::x, secrets);
    EXPECT_EQ(row->titleText()->text(), "X Bearer Token");
    EXPECT_EQ(row->helpLink()->accessibleName(), "X Bearer Token API key setup and troubleshooting");
    EXPECT_EQ(row->helpLink()->toolTip(), "X Bearer Token API key setup and troubleshooting (opens in your browser)");
    click(row->helpLink());
    click(row->keyLink());
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], StudioLinks::helpAddress("key-x"));
    EXPECT_EQ(opened[1].host(), "developer.x.com");
    for (ProviderKey provider : allProviderKeys) {
        EXPECT_EQ(ProviderKeyRow::helpTopic(provider), "key-" + rawValue(provider));
        EXPECT_EQ(ProviderKeyRow::keyPage(provider).scheme(), "https");
    }
}

// The five rows as the API keys section stacks them, in every theme, and the keyboard reaches
// every control of them.
TEST_F(KeyRows, AllRowsInEveryThemeAndByKeyboard)
{
    MemorySecretStore secrets;
    test::await(providers::saveProviderKey(secrets, ProviderKey::gemini, QStringLiteral("gm-key"), true));
    for (StudioTheme theme : test::settingsThemes) {
        auto* stack = new QWidget;
        auto* layout = new QVBoxLayout(stack);
        layout->setSpacing(12);
        QList<ProviderKeyRow*> rows;
        for (ProviderKey provider : allProviderKeys) {
            rows << new ProviderKeyRow(provider, *workspace, secrets);
            layout->addWidget(rows.last());
        }
        show(stack, theme);
        EXPECT_TRUE(test::waitUntil([&] { return std::none_of(rows.begin(), rows.end(), [](auto* r) { return r->busy(); }); }));
        EXPECT_TRUE(rows[2]->saved());
        rows[0]->keyField()->setText(QStringLiteral("typed"));
        expectFits();
        picture(QStringLiteral("api-keys-") + rawValue(theme));
        if (theme == StudioTheme::paper) {
            expectKeyboardReachesEverything(stack);
            rows[2]->removeButton()->setFocus(Qt::TabFocusReason);
            picture(QStringLiteral("api-keys-focus"));
        }
    }
}
