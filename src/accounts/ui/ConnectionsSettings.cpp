/*
 * Registers the settings section's three groups and runs the accounts group. The constructor lays
 * out a grid, keeps the labels and buttons that change in m_rows and m_substack, and subscribes to
 * the model and the workspace; their signals lead to refresh, which rereads the current values. A
 * click on a row's button changes no row itself: it goes to the confirmation, and the rows follow
 * once the model signals. showEvent starts a reload that can outlast the widget, so its coroutine
 * reaches the widget only through a QPointer.
 */
#include "accounts/ui/ConnectionsSettings.h"

#include "accounts/ManagedSocialAccounts.h"
#include "accounts/ui/DeveloperConnectionSettings.h"
#include "accounts/ui/DisconnectConfirmation.h"
#include "accounts/ui/SignInAddressOffer.h"
#include "base/Error.h"
#include "design/controls/SetupHelpLink.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioGroupBox.h"
#include "design/controls/StudioLabels.h"
#include "design/theme/PlatformMark.h"
#include "model/PlatformName.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "settings/ui/SettingsSections.h"
#include "workspace/Workspace.h"

#include <QCoro/QCoroTask>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

namespace quillmere::accounts {

namespace {

constexpr int markColumn = 0;
constexpr int nameColumn = 1;
constexpr int accountColumn = 2;
constexpr int actionColumn = 3;

QWidget* help(Navigator&)
{
    auto* link = new SetupHelpLink(QStringLiteral("Connection setup and troubleshooting"), QStringLiteral("connections"),
                                   QStringLiteral("Connection setup and troubleshooting"));
    link->setObjectName(QStringLiteral("settings.connections.help"));
    return link;
}

QWidget* linkedInApp(Navigator& navigator)
{
    auto* group = new StudioGroupBox(QStringLiteral("LinkedIn"));
    group->setObjectName(QStringLiteral("settings.connections.linkedin"));
    // The two flags ask for the Connect button and for the form to start open.
    group->contentLayout()->addWidget(new DeveloperConnectionSettings(navigator.status<ManagedSocialAccounts>(),
                                                                      navigator.workspace(), SocialPlatform::linkedin,
                                                                      true, true));
    return group;
}

} // namespace

ConnectionsSettings::ConnectionsSettings(Navigator& navigator, SubstackAccount substackAccount, QWidget* parent)
    : QWidget(parent)
    , m_model(navigator.status<ManagedSocialAccounts>())
    , m_workspace(navigator.workspace())
    , m_substackAccount(std::move(substackAccount))
{
    setObjectName(QStringLiteral("settings.connections.accounts"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new StudioGroupBox(QStringLiteral("Accounts"));
    outer->addWidget(group);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(accountColumn, 1);
    group->contentLayout()->addLayout(grid);
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);

    int line = 0;
    // Captures `line` by reference, so the mark and name land on the grid line that is current at
    // the time of the call; the callers advance it.
    const auto addPlatform = [&](const QString& key, const QString& name) {
        auto* mark = new PlatformMark(key, QStringLiteral("link"));
        mark->setFixedSize(18, 18);
        grid->addWidget(mark, line, markColumn, Qt::AlignVCenter);
        grid->addWidget(studioTextLabel(name, bold), line, nameColumn, Qt::AlignVCenter);
    };
    for (const SocialPlatform platform : allSocialPlatforms) {
        const QString key = rawValue(platform);
        const QString prefix = QStringLiteral("settings.connections.") + key + QLatin1Char('.');
        addPlatform(key, platformName(key));
        Row row;
        row.account = studioSecondaryLabel(QString());
        row.account->setObjectName(prefix + QStringLiteral("account"));
        grid->addWidget(row.account, line, accountColumn, Qt::AlignVCenter);
        row.disconnect = new StudioButton(QStringLiteral("Disconnect…"));
        row.disconnect->setObjectName(prefix + QStringLiteral("disconnect"));
        row.disconnect->setAccessibleName(QStringLiteral("Disconnect ") + platformName(key));
        grid->addWidget(row.disconnect, line, actionColumn, Qt::AlignVCenter);
        // m_confirmation is still null here. The lambda reads the member only at a click, by which
        // time the constructor has set it.
        connect(row.disconnect, &QPushButton::clicked, this, [this, platform] { m_confirmation->ask(platform); });
        ++line;
        // The offer takes a grid line of its own below the row, spanning the name, account and
        // action columns. Each platform therefore uses two lines: the first 0 and 1, the second 2
        // and 3.
        grid->addWidget(new SignInAddressOffer(m_model, platform, prefix), line++, nameColumn, 1, 3);
        m_rows.insert(platform, row);
    }
    addPlatform(QStringLiteral("substack"), QStringLiteral("Substack"));
    // Substack is connected in its own group of this section; the line names its account.
    m_substack = studioSecondaryLabel(QString(), {}, StudioTextWrap::words);
    m_substack->setObjectName(QStringLiteral("settings.connections.substack"));
    // Spans the account and action columns, because this line has no button.
    grid->addWidget(m_substack, line++, accountColumn, 1, 2, Qt::AlignVCenter);

    auto* open = new StudioButton(QStringLiteral("Open Connections"), QStringLiteral("link"));
    open->setObjectName(QStringLiteral("settings.connections.open"));
    open->setToolTip(QStringLiteral("Connect, test and reconnect accounts on the Connections page."));
    group->contentLayout()->addWidget(open, 0, Qt::AlignLeft);
    // The navigator is held by reference, so it must outlive this widget.
    connect(open, &QPushButton::clicked, this, [&navigator] {
        navigator.navigate([&navigator] { navigator.showRoute(PageRoute{WorkspacePage::connections}); });
    });

    m_confirmation = new DisconnectConfirmation(m_model, m_workspace, this, QStringLiteral("settings.connections."));
    connect(&m_model, &ManagedSocialAccounts::profilesChanged, this, &ConnectionsSettings::refresh);
    connect(&m_model, &ManagedSocialAccounts::connectingChanged, this, &ConnectionsSettings::refresh);
    connect(&m_workspace, &Workspace::settingsChanged, this, &ConnectionsSettings::refresh);
    // Comes last because refresh uses m_substack and the filled m_rows; until this call the
    // account labels are empty and the Disconnect buttons have not been hidden.
    refresh();
}

void ConnectionsSettings::refresh()
{
    // A sign-in for one platform blocks Disconnect in every row, not just in its own.
    const bool connecting = m_model.connecting().has_value();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        // A platform counts as connected when the model has a profile for it, even if the
        // profile's display name is empty; the row then shows a blank name but keeps its button.
        const auto profile = m_model.profiles().constFind(it.key());
        const bool connected = profile != m_model.profiles().constEnd();
        it->account->setText(connected ? profile->displayName() : QStringLiteral("Not connected"));
        it->disconnect->setVisible(connected);
        it->disconnect->setEnabled(!connecting);
    }
    // Asked again at each refresh, so a change of account shows up with the next settingsChanged
    // signal. The function is called unchecked and must not be empty.
    const QString account = m_substackAccount(m_workspace);
    m_substack->setText(account.isEmpty() ? QStringLiteral("Not connected") : account);
}

void ConnectionsSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored; only a show made by the program itself reloads.
    if (event->spontaneous())
        return;
    // Another process (the agent server) may have connected an account meanwhile.
    auto run = [](QPointer<ConnectionsSettings> group, ManagedSocialAccounts& model, Workspace& workspace) -> QCoro::Task<void> {
        // The lambda captures nothing, because the closure is gone once showEvent returns while
        // the coroutine may still be suspended. What it needs is passed as parameters, which the
        // coroutine keeps; the two references must stay valid until it ends.
        try {
            co_await model.loadSavedConnections();
        } catch (const std::exception& error) {
            // If the group was destroyed during the load, the failure is dropped, as nobody is
            // looking at these accounts here any more.
            if (group)
                workspace.setError(errorDescription(error));
        }
    };
    // The context object is the model rather than this widget, which may be destroyed before the
    // load ends.
    QCoro::connect(run(this, m_model, m_workspace), &m_model, [] {});
}

void ConnectionsSettings::registerIn(PageRegistry& registry, SubstackAccount substackAccount)
{
    namespace Sections = settings::SettingsSections;
    SettingsSectionRegistry& sections = registry.settingsSections();
    sections.addSection(Sections::named(Sections::connections));
    sections.addGroup(Sections::connections, {QStringLiteral("help"), 10, help, Qt::AlignLeft});
    // The lambda keeps its own copy of `substackAccount`, so it stays usable after this function
    // has returned, and each group built gets a copy in turn.
    sections.addGroup(Sections::connections, {QStringLiteral("accounts"), 15, [substackAccount](Navigator& navigator) -> QWidget* {
                                                  return new ConnectionsSettings(navigator, substackAccount);
                                              }});
    sections.addGroup(Sections::connections, {QStringLiteral("LinkedIn"), 20, linkedInApp});
}

} // namespace quillmere::accounts
