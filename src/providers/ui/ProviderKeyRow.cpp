/*
 * Shows a provider key as a row with a masked entry field and buttons, and runs the keyring calls
 * as QCoro coroutines. Showing the row starts lookUp, while the buttons go through saveKey and
 * removeKey into change. These paths share m_saved, the m_busy count and the m_changes count, and
 * refresh derives the look of the widgets from that state. The row can be destroyed while a call
 * is suspended, so each coroutine holds it by QPointer and tests it after the wait.
 */
#include "providers/ui/ProviderKeyRow.h"

#include "base/Error.h"
#include "design/controls/SetupHelpLink.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioExternalLink.h"
#include "design/theme/PlatformMark.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioAppearance.h"
#include "workspace/Workspace.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace quillmere::providers {

namespace {

// A key left in the field is never kept anywhere else, and never offered to the clipboard.
QLineEdit* keyEntry()
{
    auto* field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Password echo already makes QLineEdit refuse copy and cut; without the menu, a key can still
    // be pasted from the keyboard.
    field->setContextMenuPolicy(Qt::NoContextMenu);
    field->setMinimumWidth(200);
    studioInput(field);
    return field;
}

} // namespace

ProviderKeyRow::ProviderKeyRow(ProviderKey provider, Workspace& workspace, SecretStore& secrets, QWidget* parent)
    : StudioGroupBox(QString(), parent)
    , m_provider(provider)
    , m_workspace(workspace)
    , m_secrets(secrets)
    , m_titleText(new QLabel(displayName(provider)))
    , m_field(keyEntry())
    , m_save(new StudioButton(QStringLiteral("Save key")))
    , m_remove(new StudioButton(QStringLiteral("Remove")))
    , m_keyLink(new StudioExternalLink(QStringLiteral("Get a key"), keyPage(provider)))
    , m_helpLink(new SetupHelpLink(QStringLiteral("Setup help"), helpTopic(provider),
                                   displayName(provider) + QStringLiteral(" API key setup and troubleshooting")))
{
    // The child names extend this prefix, so they stay distinct between the rows of different
    // providers.
    const QString name = QStringLiteral("providerKey.") + rawValue(provider);
    setObjectName(name);
    m_titleText->setObjectName(name + QStringLiteral(".title"));
    m_field->setObjectName(name + QStringLiteral(".field"));
    m_field->setAccessibleName(displayName(provider) + QStringLiteral(" API key"));
    m_save->setObjectName(name + QStringLiteral(".save"));
    m_remove->setObjectName(name + QStringLiteral(".remove"));
    m_keyLink->setObjectName(name + QStringLiteral(".getKey"));
    m_helpLink->setObjectName(name + QStringLiteral(".help"));

    contentLayout()->setSpacing(10);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(7);
    auto* mark = new PlatformMark(rawValue(provider), QStringLiteral("square.stack.3d.up"));
    heading->addWidget(mark);
    m_titleText->setTextFormat(Qt::PlainText);
    m_titleText->setFont(QuillmereTypography::interfaceFont(14, QFont::DemiBold));
    heading->addWidget(m_titleText);
    heading->addStretch(1);
    contentLayout()->addLayout(heading);

    auto* row = new QHBoxLayout;
    row->addWidget(m_field, 1);
    row->addWidget(m_save);
    row->addWidget(m_remove);
    row->addWidget(m_keyLink);
    row->addWidget(m_helpLink);
    contentLayout()->addLayout(row);

    // Only the button saves: Return in the field does nothing.
    connect(m_field, &QLineEdit::textChanged, this, &ProviderKeyRow::refresh);
    connect(m_save, &QPushButton::clicked, this, &ProviderKeyRow::saveKey);
    connect(m_remove, &QPushButton::clicked, this, &ProviderKeyRow::removeKey);
    // m_saved is still false here, so the row starts with Remove hidden and Save disabled until a
    // key is typed or lookUp finds one.
    refresh();
}

QUrl ProviderKeyRow::keyPage(ProviderKey provider)
{
    switch (provider) {
    case ProviderKey::anthropic:
        return QUrl(QStringLiteral("https://console.anthropic.com/settings/keys"));
    case ProviderKey::openai:
        return QUrl(QStringLiteral("https://platform.openai.com/api-keys"));
    case ProviderKey::gemini:
        return QUrl(QStringLiteral("https://aistudio.google.com/app/apikey"));
    case ProviderKey::apify:
        return QUrl(QStringLiteral("https://console.apify.com/settings/integrations"));
    case ProviderKey::x:
        return QUrl(QStringLiteral("https://developer.x.com/en/portal/dashboard"));
    }
    // The switch has no default, so a new ProviderKey value needs its own case above; reaching
    // this line is undefined behaviour.
    Q_UNREACHABLE();
}

QString ProviderKeyRow::helpTopic(ProviderKey provider) { return QStringLiteral("key-") + rawValue(provider); }

void ProviderKeyRow::showEvent(QShowEvent* event)
{
    StudioGroupBox::showEvent(event);
    lookUp();
}

void ProviderKeyRow::lookUp()
{
    // The lambda captures nothing on purpose: parameters live in the coroutine frame across the
    // wait, while captures would die with the lambda when lookUp returns.
    auto ask = [](QPointer<ProviderKeyRow> row, SecretStore& secrets, ProviderKey provider, int changes) -> QCoro::Task<void> {
        const bool stored = co_await providers::isProviderKeySaved(secrets, provider);
        if (!row)
            co_return;
        --row->m_busy;
        // A save or removal of this row that overlapped the question has the last word.
        if (row->m_changes == changes)
            row->setSaved(stored);
        row->refresh();
    };
    // showEvent does not look at busy(), so a question can start during a save. It then carries
    // m_changes, say 0; the save succeeds and makes it 1, and the late answer no longer matches
    // and is dropped. The reverse order cannot occur, because saveKey and removeKey refuse to
    // start while a question is open.
    ++m_busy;
    QCoro::connect(ask(QPointer<ProviderKeyRow>(this), m_secrets, m_provider, m_changes), this, [] {});
}

void ProviderKeyRow::saveKey()
{
    // The text as typed: the one provider-key writer trims and checks it.
    const QString key = m_field->text();
    // The button state is not enough of a guard: this method is public, and lookUp raises m_busy
    // without refreshing the buttons.
    if (key.isEmpty() || busy())
        return;
    change(providers::saveProviderKey(m_secrets, m_provider, key, true), true);
}

void ProviderKeyRow::removeKey()
{
    if (!m_saved || busy())
        return;
    // Removing a key that is no longer there succeeds.
    change(providers::deleteProviderKey(m_secrets, m_provider), false);
}

void ProviderKeyRow::change(QCoro::Task<void> operation, bool savedAfter)
{
    auto run = [](QPointer<ProviderKeyRow> row, Workspace& workspace, QCoro::Task<void> operation,
                  bool savedAfter) -> QCoro::Task<void> {
        std::optional<QString> failure;
        try {
            co_await std::move(operation);
        } catch (const std::exception& error) {
            // The sentence is kept in a local so that the success and failure paths share the
            // clean-up below.
            failure = errorDescription(error);
        }
        // Reported before the row is tested, so a failed save or removal still reaches the user
        // after the row is gone. The workspace must therefore outlive the operation.
        if (failure)
            workspace.setError(*failure);
        if (!row)
            co_return;
        --row->m_busy;
        if (!failure) {
            // Only a success counts as a change. After a failure an overlapping lookUp answer is
            // still welcome, so it must keep matching.
            ++row->m_changes;
            // The typed key goes only once it is stored; after a failure it stays in the field for
            // another try, and a removal leaves typed text alone.
            if (savedAfter)
                row->m_field->clear();
            row->setSaved(savedAfter);
        }
        row->refresh();
    };
    // Raised before run is called, because a QCoro task runs at once up to its first suspension
    // and could otherwise lower the count before it was raised.
    ++m_busy;
    refresh();
    QCoro::connect(run(QPointer<ProviderKeyRow>(this), m_workspace, std::move(operation), savedAfter), this, [] {});
}

void ProviderKeyRow::setSaved(bool saved)
{
    // Replacing a saved key, or a lookUp that confirms what is known, goes from true to true and
    // emits nothing.
    if (m_saved == saved)
        return;
    // Stored before the signal, so a slot that calls saved() reads the new value.
    m_saved = saved;
    Q_EMIT savedChanged(saved);
}

void ProviderKeyRow::refresh()
{
    m_titleText->setText(m_saved ? displayName(m_provider) + QStringLiteral(" · saved in keyring") : displayName(m_provider));
    m_field->setPlaceholderText(m_saved ? QStringLiteral("Replace key") : QStringLiteral("API key"));
    // Depends on the text as well as on m_busy, which is why textChanged is connected to refresh.
    m_save->setEnabled(!m_field->text().isEmpty() && !busy());
    // The focused button is not hidden under the keyboard: focus moves to the field first.
    if (!m_saved && m_remove->hasFocus())
        m_field->setFocus(Qt::OtherFocusReason);
    m_remove->setVisible(m_saved);
    m_remove->setEnabled(!busy());
}

} // namespace quillmere::providers
