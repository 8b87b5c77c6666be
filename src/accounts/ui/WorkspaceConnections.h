#pragma once
// The Connections page: one card per platform where the writer connects, tests, reconnects and
// disconnects the accounts publishing and analytics use, with each platform's developer-app form
// and, on LinkedIn's card, the company pages. It keeps only view state (the running load and test,
// the last test outcome per platform); every account
// operation goes to the connections model and every failure but a test's to the workspace's error
// line. While a sign-in waits for the browser, the card offers to cancel it, and when no browser
// took the sign-in's address, offers the address to open by hand. Below the cards it hosts the
// publishing history, which another feature lends it. It also registers the sign-in return route
// and the settings window's Connections section.

#include "accounts/AccountIdentity.h"
#include "accounts/ManagedSocialAccount.h"
#include "base/CancellationToken.h"
#include "model/SocialPlatform.h"
#include "pages/PageFrame.h"
#include "pages/PageRegistry.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>

#include <functional>
#include <optional>

namespace quillmere {
class SocialTransport;
class StudioButton;
class Workspace;
} // namespace quillmere

namespace quillmere::accounts {

class DisconnectConfirmation;
class ManagedSocialAccounts;

// A quillmere:// address handed to the running program (a sign-in coming back from the browser).
struct SignInReturn {
    QString address;
};

// What publishing lends the page: the publishing history group shown below the cards, and the
// question a passed TikTok test asks, whether Direct Post offers the account "Everyone" (asked
// through the live transport; it fails with its sentence); without the question a TikTok test
// verifies the name alone. What the newsletters lend it: their Substack section, shown below the cards, and the name of the
// Substack account connected ("" for none), which the settings section's accounts group shows.
struct ConnectionsHosted {
    std::function<QWidget*(Navigator&)> history;
    std::function<QCoro::Task<bool>(SocialTransport, ManagedSocialAccount)> tikTokOffersEveryone;
    std::function<QWidget*(Navigator&)> substack;
    std::function<QString(const Workspace&)> substackAccount;
};

class WorkspaceConnections final : public PageFrame {
    Q_OBJECT
public:
    WorkspaceConnections(Navigator& navigator, ConnectionsHosted hosted, QWidget* parent = nullptr);
    ~WorkspaceConnections() override;

    // The page, the sign-in return route and the settings window's Connections section; `hosted`
    // as the constructor takes it.
    static void registerIn(PageRegistry& registry, ConnectionsHosted hosted);

    // The Refresh button's load; it runs on when the page goes.
    void load();
    void connectPlatform(SocialPlatform platform, bool developerApp);
    void testConnection(SocialPlatform platform);

protected:
    // Each visit of the page (the window's refresh after it changed place, or the page coming on
    // screen) loads the connections once; leaving the page calls that load off.
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Card;
    struct Check {
        bool verified = false;
        QString text;
    };

    void build(SocialPlatform platform);
    void refresh();
    void profilesChanged();
    void refreshPages();
    void startLoad(CancellationToken cancellation);

    ManagedSocialAccounts& m_model;
    Workspace& m_workspace;
    ConnectionsHosted m_hosted;
    StudioButton* m_refresh = nullptr;
    QWidget* m_column = nullptr;
    QMap<SocialPlatform, Card*> m_cards;
    QMap<SocialPlatform, Check> m_checks;
    std::optional<SocialPlatform> m_testing;
    bool m_loading = false;
    bool m_visiting = false;
    // Cancels the load this visit started.
    CancellationToken m_visitLoad;
    QMap<SocialPlatform, SocialProfile> m_shownProfiles;
    DisconnectConfirmation* m_confirmation = nullptr;
};

} // namespace quillmere::accounts
