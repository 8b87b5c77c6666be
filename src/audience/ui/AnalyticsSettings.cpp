/*
 * Builds a settings group with one switch and one reason label per platform and keeps both in step
 * with the workspace settings and the saved connections. readAccounts fetches the connections
 * asynchronously into m_accounts, and showState then derives every switch and label from that map
 * and the current settings. A click goes through flip, which runs the change and afterwards calls
 * showState again, so what is displayed follows the stored setting and not the click.
 */
#include "audience/ui/AnalyticsSettings.h"

#include "accounts/AccountSession.h"
#include "audience/AccountAnalytics.h"
#include "audience/AudienceStatus.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioToggle.h"
#include "model/PlatformName.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "settings/ui/SettingsSections.h"
#include "workspace/Workspace.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmere::audience {

AnalyticsSettings::AnalyticsSettings(Navigator& navigator, QWidget* parent)
    : StudioGroupBox(QStringLiteral("Analytics"), parent)
    , m_navigator(navigator)
{
    setObjectName(QStringLiteral("settings.group.analytics"));
    contentLayout()->setSpacing(8);
    contentLayout()->addWidget(studioSecondaryLabel(
        QStringLiteral("Save a daily snapshot of each connected account\u2019s followers and post metrics while Quillmere is open."),
        {}, StudioTextWrap::words));
    for (SocialPlatform platform : allSocialPlatforms) {
        auto* toggle = new StudioToggle(platformName(rawValue(platform)) + QStringLiteral(" daily snapshot"));
        toggle->setObjectName(QStringLiteral("settings.analytics.") + rawValue(platform));
        // clicked comes from the user's action and not from setChecked, so showState can set the
        // switch without running flip.
        connect(toggle, &QAbstractButton::clicked, this, [this, platform](bool on) { flip(platform, on); });
        QLabel* reason = studioSecondaryLabel(QString(), StudioTextStyle::caption, StudioTextWrap::words);
        contentLayout()->addWidget(toggle, 0, Qt::AlignLeft);
        contentLayout()->addWidget(reason);
        m_toggles.insert(platform, toggle);
        m_reasons.insert(platform, reason);
    }
    Workspace& workspace = m_navigator.workspace();
    connect(&workspace, &Workspace::settingsChanged, this, &AnalyticsSettings::showState);
    connect(&m_navigator.status<accounts::AccountSession>(), &accounts::AccountSession::revisionChanged, this,
            &AnalyticsSettings::readAccounts);
    // m_accounts is still empty here, so the switches start disabled with the "Connect" hint until
    // readAccounts brings the connections in.
    showState();
    readAccounts();
}

void AnalyticsSettings::registerIn(PageRegistry& registry)
{
    registry.settingsSections().addGroup(settings::SettingsSections::connections,
                                         {QStringLiteral("analytics"), 50, [](Navigator& navigator) -> QWidget* {
                                              return new AnalyticsSettings(navigator);
                                          }});
}

void AnalyticsSettings::readAccounts()
{
    // The lambda captures nothing and takes what it needs as parameters, because a coroutine keeps
    // its parameters across co_await while captures would die with the lambda object when
    // readAccounts returns.
    auto read = [](QPointer<AnalyticsSettings> group, SecretStore* secrets) -> QCoro::Task<void> {
        const QMap<SocialPlatform, ManagedSocialAccount> found = co_await AccountAnalytics::savedConnections(*secrets);
        // The group may have been destroyed during the wait; the QPointer is then null and the
        // result is dropped.
        if (!group)
            co_return;
        group->m_accounts = found;
        group->showState();
    };
    QCoro::connect(read(this, &m_navigator.services().secrets()), this, [] {});
}

void AnalyticsSettings::showState()
{
    const QJsonObject settings = m_navigator.workspace().settings();
    for (SocialPlatform platform : allSocialPlatforms) {
        const std::optional<ManagedSocialAccount> connection =
            m_accounts.contains(platform) ? std::optional(m_accounts.value(platform)) : std::nullopt;
        // A missing connection makes this false too, so the label below has to test the connection
        // first to tell the two reasons apart.
        const bool readable = connection && AccountAnalytics::capabilities(platform, *connection).any();
        StudioToggle* toggle = m_toggles.value(platform);
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(AccountAnalytics::automaticFor(settings, platform, connection));
        toggle->setEnabled(readable);
        QLabel* reason = m_reasons.value(platform);
        reason->setText(!connection ? QString(QStringLiteral("Connect ") + platformName(rawValue(platform)) + QStringLiteral(" to save snapshots."))
                        : !readable ? QStringLiteral("This connection needs analytics read permission.")
                                    : QString());
        // An empty label is hidden so that it takes no room or spacing in the layout under a
        // usable switch.
        reason->setVisible(!reason->text().isEmpty());
    }
}

void AnalyticsSettings::flip(SocialPlatform platform, bool on)
{
    // Awaits the change, which it owns as a parameter, and holds the group weakly since the
    // settings may close meanwhile. The timer has the group as its context, so it does not fire
    // once the group is gone.
    auto run = [](QPointer<AnalyticsSettings> group, QCoro::Task<void> switching) -> QCoro::Task<void> {
        co_await std::move(switching);
        // The switch shows what is stored, on the next turn, never inside its own signal.
        if (group)
            QTimer::singleShot(0, group, [group] { group->showState(); });
    };
    const AccountAnalytics analytics(m_navigator.workspace(), m_navigator.status<AudienceStatus>(),
                                     SocialTransport(m_navigator.services().http()), &m_navigator.status<accounts::AccountSession>());
    QCoro::connect(run(this, switchAutomatic(analytics, &m_navigator.workspace(), on, platform)), this, [] {});
}

} // namespace quillmere::audience
