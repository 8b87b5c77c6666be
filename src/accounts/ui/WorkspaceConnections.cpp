#include "accounts/ui/WorkspaceConnections.h"

#include "accounts/ManagedSocialAccounts.h"
#include "accounts/oauth/SignInValues.h"
#include "accounts/ui/ConnectionsSettings.h"
#include "accounts/ui/DeveloperConnectionSettings.h"
#include "accounts/ui/DisconnectConfirmation.h"
#include "accounts/ui/SignInAddressOffer.h"
#include "base/Error.h"
#include "design/controls/FocusReturn.h"
#include "design/theme/StudioFocusRing.h"
#include "design/controls/PageHeading.h"
#include "design/controls/SetupHelpLink.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioGroupBox.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/PlatformMark.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioTextStyles.h"
#include "model/PlatformName.h"
#include "workspace/Workspace.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::accounts {

namespace {

QProgressBar* smallProgress()
{
    auto* progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(48, 6);
    progress->setAccessibleName(QStringLiteral("Working"));
    return progress;
}

// The account operations outlive the page that started them; the page is told only while it exists.
QCoro::Task<void> connecting(ManagedSocialAccounts& model, Workspace& workspace, SocialPlatform platform, bool developerApp)
{
    try {
        co_await model.connect(platform, developerApp);
    } catch (const SignInCancelled&) {
    } catch (const std::exception& error) {
        workspace.setError(errorDescription(error));
    }
}

} // namespace

struct WorkspaceConnections::Card {
    SocialPlatform platform;
    StudioGroupBox* box = nullptr;
    QWidget* connectedColumn = nullptr;
    QLabel* accountName = nullptr;
    QLabel* tikTokNote = nullptr;
    QWidget* setupColumn = nullptr;
    QLabel* setupTitle = nullptr;
    QLabel* setupDetail = nullptr;
    QProgressBar* progress = nullptr;
    StudioButton* test = nullptr;
    StudioButton* reconnect = nullptr;
    StudioButton* disconnect = nullptr;
    StudioButton* connect = nullptr;
    StudioButton* cancel = nullptr;
    SignInAddressOffer* offer = nullptr;
    QWidget* check = nullptr;
    QLabel* verifiedSymbol = nullptr;
    QLabel* failedSymbol = nullptr;
    QLabel* checkText = nullptr;
    bool checkFailed = false;
    DeveloperConnectionSettings* developer = nullptr;
    StudioButton* refreshPages = nullptr;
    QWidget* destinations = nullptr;
};

WorkspaceConnections::WorkspaceConnections(Navigator& navigator, ConnectionsHosted hosted, QWidget* parent)
    : PageFrame(WorkspacePage::connections, parent)
    , m_model(navigator.status<ManagedSocialAccounts>())
    , m_workspace(navigator.workspace())
    , m_hosted(std::move(hosted))
{
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new PageHeading(QStringLiteral("Your channels. Your call."),
                                         QStringLiteral("Manage the accounts Quillmere can use for publishing and analytics."), 42),
                         1);
    headerRow->addWidget(new SetupHelpLink(QStringLiteral("Connection help"), QStringLiteral("connections"),
                                           QStringLiteral("Connection help")),
                         0, Qt::AlignVCenter);
    m_refresh = new StudioButton(QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"));
    m_refresh->setObjectName(QStringLiteral("connections.refresh"));
    QObject::connect(m_refresh, &QPushButton::clicked, this, &WorkspaceConnections::load);
    headerRow->addWidget(m_refresh, 0, Qt::AlignVCenter);
    addContent(header);

    // The cards scroll under the header, so the page fits a small window.
    m_column = new QWidget;
    auto* column = new QVBoxLayout(m_column);
    // Room on the left and below for the focus ring of a control on the column's edge.
    column->setContentsMargins(studioFocusRingMargin, 0, 12, studioFocusRingMargin);
    column->setSpacing(16);
    auto* scroll = new StudioScrollView(Qt::Vertical);
    scroll->setObjectName(QStringLiteral("connections.scroll"));
    scroll->setContent(m_column);
    addContent(scroll);
    // The scrolled cards take the height the frame's closing stretch would.
    auto* frame = static_cast<QVBoxLayout*>(page()->content()->layout());
    frame->setStretch(frame->count() - 1, 0);
    frame->setStretchFactor(scroll, 1);

    for (const SocialPlatform platform : allSocialPlatforms)
        build(platform);

    column->addWidget(m_hosted.substack(navigator));
    QWidget* history = m_hosted.history(navigator);
    history->setObjectName(QStringLiteral("connections.history"));
    column->addWidget(history);
    column->addStretch(1);

    m_confirmation = new DisconnectConfirmation(m_model, m_workspace, this, QStringLiteral("connections."));
    m_shownProfiles = m_model.profiles();
    using Change = void (ManagedSocialAccounts::*)();
    for (const Change signal : {&ManagedSocialAccounts::availabilityChanged, &ManagedSocialAccounts::developerAppIDsChanged,
                         &ManagedSocialAccounts::connectingChanged, &ManagedSocialAccounts::linkedInDestinationsChanged})
        QObject::connect(&m_model, signal, this, &WorkspaceConnections::refresh);
    QObject::connect(&m_model, &ManagedSocialAccounts::profilesChanged, this, &WorkspaceConnections::profilesChanged);
    refresh();
}

WorkspaceConnections::~WorkspaceConnections()
{
    m_visitLoad.cancel();
    qDeleteAll(m_cards);
}

bool WorkspaceConnections::event(QEvent* event)
{
    if ((event->type() == pageRefreshEvent() || event->type() == QEvent::Show) && !m_visiting) {
        m_visiting = true;
        m_visitLoad = CancellationToken();
        startLoad(m_visitLoad);
    }
    return PageFrame::event(event);
}

void WorkspaceConnections::hideEvent(QHideEvent* event)
{
    // The window leaving this page hides it; the whole window going away (to the tray) does not
    // end the visit.
    if (!event->spontaneous() && (window() == this || window()->isVisible())) {
        m_visiting = false;
        m_visitLoad.cancel();
    }
    PageFrame::hideEvent(event);
}

void WorkspaceConnections::build(SocialPlatform platform)
{
    const QString key = rawValue(platform);
    const QString prefix = QStringLiteral("connections.") + key + QLatin1Char('.');
    auto* card = new Card{platform};
    m_cards.insert(platform, card);
    card->box = new StudioGroupBox(platformName(key));
    card->box->setObjectName(prefix + QStringLiteral("card"));
    auto* mark = new PlatformMark(key, QStringLiteral("link"));
    mark->setFixedSize(18, 18);
    QVBoxLayout* content = card->box->contentLayout();
    content->setSpacing(7);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(mark, 0, Qt::AlignTop);
    card->connectedColumn = new QWidget;
    auto* connectedLines = new QVBoxLayout(card->connectedColumn);
    connectedLines->setContentsMargins(0, 0, 0, 0);
    connectedLines->setSpacing(4);
    auto* connectedLine = new QHBoxLayout;
    connectedLine->setSpacing(4);
    connectedLine->addWidget(studioSymbolLabel(QStringLiteral("checkmark.circle.fill"), 14));
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    connectedLine->addWidget(followStudioTextColor(studioTextLabel(QStringLiteral("Connected"), bold), [](const StudioPalette& palette) {
        return palette.shade(0x356641, 0x87C697, 0x246B45);
    }));
    connectedLine->addStretch(1);
    connectedLines->addLayout(connectedLine);
    card->accountName = followStudioTextColor(new QLabel, [](const StudioPalette& palette) {
        return palette.shade(0x746B61, 0xA8AAB0, 0x6C717A);
    });
    card->accountName->setObjectName(prefix + QStringLiteral("account"));
    // A name is the platform's text, never markup.
    card->accountName->setTextFormat(Qt::PlainText);
    connectedLines->addWidget(card->accountName);
    if (platform == SocialPlatform::tiktok) {
        card->tikTokNote = followStudioTextColor(new QLabel, [](const StudioPalette& palette) {
            return palette.shade(0x746B61, 0xA8AAB0, 0x6C717A);
        });
        card->tikTokNote->setFont(studioTextFont(StudioTextStyle::caption));
        connectedLines->addWidget(card->tikTokNote);
    }
    row->addWidget(card->connectedColumn);

    card->setupColumn = new QWidget;
    auto* setupLines = new QVBoxLayout(card->setupColumn);
    setupLines->setContentsMargins(0, 0, 0, 0);
    setupLines->setSpacing(4);
    card->setupTitle = studioTextLabel(QString(), QFont(bold));
    card->setupTitle->setObjectName(prefix + QStringLiteral("status"));
    card->setupDetail = studioSecondaryLabel(QString(), {}, StudioTextWrap::words);
    card->setupDetail->setObjectName(prefix + QStringLiteral("detail"));
    setupLines->addWidget(card->setupTitle);
    setupLines->addWidget(card->setupDetail);
    row->addWidget(card->setupColumn, 1);
    row->addStretch(0);
    card->progress = smallProgress();
    card->progress->setObjectName(prefix + QStringLiteral("progress"));
    row->addWidget(card->progress, 0, Qt::AlignVCenter);

    auto button = [&](const QString& text, const QString& name) {
        auto* made = new StudioButton(text);
        made->setObjectName(prefix + name);
        row->addWidget(made, 0, Qt::AlignVCenter);
        return made;
    };
    card->test = button(QStringLiteral("Test connection"), QStringLiteral("test"));
    card->reconnect = button(QStringLiteral("Reconnect…"), QStringLiteral("reconnect"));
    card->disconnect = button(QStringLiteral("Disconnect…"), QStringLiteral("disconnect"));
    card->connect = button(platform == SocialPlatform::linkedin ? QStringLiteral("Connect LinkedIn…") : QStringLiteral("Connect…"),
                           QStringLiteral("connect"));
    card->cancel = button(QStringLiteral("Cancel sign-in"), QStringLiteral("cancel"));
    if (platform == SocialPlatform::linkedin)
        card->connect->setToolTip(QStringLiteral("Open LinkedIn to sign in and approve publishing access for your profile."));
    content->addLayout(row);
    card->offer = new SignInAddressOffer(m_model, platform, prefix);
    content->addWidget(card->offer);

    QObject::connect(card->test, &QPushButton::clicked, this, [this, platform, test = card->test] {
        returnFocusWhenEnabled(*test);
        testConnection(platform);
    });
    QObject::connect(card->reconnect, &QPushButton::clicked, this, [this, platform] {
        connectPlatform(platform, m_model.profiles().value(platform).usesDeveloperApp);
    });
    QObject::connect(card->disconnect, &QPushButton::clicked, this, [this, platform] { m_confirmation->ask(platform); });
    QObject::connect(card->connect, &QPushButton::clicked, this, [this, platform] {
        connectPlatform(platform, platform == SocialPlatform::linkedin && !m_model.availability().contains(platform));
    });
    QObject::connect(card->cancel, &QPushButton::clicked, &m_model, &ManagedSocialAccounts::cancelSignIn);

    card->check = new QWidget;
    auto* checkLine = new QHBoxLayout(card->check);
    checkLine->setContentsMargins(0, 0, 0, 0);
    checkLine->setSpacing(4);
    card->verifiedSymbol = studioSymbolLabel(QStringLiteral("checkmark.circle"), 14);
    card->failedSymbol = studioSymbolLabel(QStringLiteral("exclamationmark.triangle"), 14);
    checkLine->addWidget(card->verifiedSymbol);
    checkLine->addWidget(card->failedSymbol);
    card->checkText = followStudioTextColor(studioTextLabel(QString(), {}, StudioTextWrap::words), [card](const StudioPalette& palette) {
        return card->checkFailed ? palette.color(StudioRole::danger) : palette.muted();
    });
    card->checkText->setObjectName(prefix + QStringLiteral("check"));
    checkLine->addWidget(card->checkText, 1);
    content->addWidget(card->check);

    const bool connectedNow = m_model.profiles().contains(platform);
    card->developer = new DeveloperConnectionSettings(m_model, m_workspace, platform, true,
                                                      platform == SocialPlatform::x && !connectedNow);
    content->addWidget(card->developer);

    if (platform == SocialPlatform::linkedin) {
        card->refreshPages = new StudioButton(QStringLiteral("Refresh LinkedIn company pages"));
        card->refreshPages->setObjectName(prefix + QStringLiteral("refreshPages"));
        QObject::connect(card->refreshPages, &QPushButton::clicked, this, &WorkspaceConnections::refreshPages);
        content->addWidget(card->refreshPages, 0, Qt::AlignLeft);
        card->destinations = new QWidget;
        new QVBoxLayout(card->destinations);
        card->destinations->layout()->setContentsMargins(0, 0, 0, 0);
        content->addWidget(card->destinations);
    }
    static_cast<QVBoxLayout*>(m_column->layout())->addWidget(card->box);
}

void WorkspaceConnections::refresh()
{
    const bool anyConnecting = m_model.connecting().has_value();
    const bool busy = anyConnecting || m_testing.has_value();
    m_refresh->setEnabled(!m_loading && !busy);
    for (Card* card : std::as_const(m_cards)) {
        const SocialPlatform platform = card->platform;
        const bool shared = m_model.availability().contains(platform);
        const auto profile = m_model.profiles().constFind(platform);
        const bool connected = profile != m_model.profiles().constEnd();
        const bool thisConnecting = m_model.connecting() == platform;
        card->connectedColumn->setVisible(connected);
        card->setupColumn->setVisible(!connected);
        for (StudioButton* button : {card->test, card->reconnect, card->disconnect}) {
            button->setVisible(connected);
            button->setEnabled(!busy);
        }
        if (connected) {
            card->accountName->setText(profile->displayName());
            if (card->tikTokNote)
                card->tikTokNote->setText(profile->usesDeveloperApp ? QStringLiteral("Using your TikTok developer app")
                                                                    : QStringLiteral("Using Quillmere’s shared TikTok app"));
        }
        // X is connected from its developer-app section: its setup row shows no progress.
        const bool setupRowWorks = thisConnecting && platform != SocialPlatform::x;
        card->progress->setVisible(connected ? thisConnecting || m_testing == platform : setupRowWorks);
        // The offered address brings its own cancel.
        card->cancel->setVisible(thisConnecting && m_model.isWaitingForBrowser() && !m_model.unopenedSignIn());

        bool showsConnect = false;
        bool developerConnect = true;
        if (!connected && platform == SocialPlatform::x) {
            card->setupTitle->setText(QStringLiteral("Set up X posting"));
            card->setupDetail->setText(QStringLiteral("Connect your own X developer app. Posting uses its API credits and limits."));
        } else if (!connected && platform == SocialPlatform::linkedin) {
            const bool ready = shared || m_model.developerAppIDs().contains(platform);
            card->setupTitle->setText(ready ? QStringLiteral("Connect your LinkedIn profile") : QStringLiteral("Set up LinkedIn posting"));
            card->setupDetail->setText(ready ? QStringLiteral("Sign in to LinkedIn and give Quillmere permission to publish as you.")
                                             : QStringLiteral("Save your developer app credentials below, then sign in to your "
                                                              "LinkedIn profile."));
            showsConnect = ready;
            card->connect->setEnabled(!anyConnecting && !m_loading && !m_testing);
        } else if (!connected) {
            card->setupTitle->setText(QString());
            card->setupTitle->setVisible(false);
            card->setupDetail->setText(shared ? QStringLiteral("Sign in with Quillmere") : QStringLiteral("Shared sign-in unavailable"));
            showsConnect = true;
            card->connect->setEnabled(!anyConnecting && !m_loading && shared);
        }
        card->connect->setVisible(showsConnect);
        if (platform == SocialPlatform::linkedin)
            developerConnect = shared || connected;
        card->developer->setShowsConnectButton(developerConnect);

        const auto check = m_checks.constFind(platform);
        card->check->setVisible(check != m_checks.constEnd());
        if (check != m_checks.constEnd()) {
            card->checkFailed = !check->verified;
            card->verifiedSymbol->setVisible(check->verified);
            card->failedSymbol->setVisible(!check->verified);
            card->checkText->setText(check->verified ? QStringLiteral("Verified account ") + check->text : check->text);
            followStudioTextColor(card->checkText, [card](const StudioPalette& palette) {
                return card->checkFailed ? palette.color(StudioRole::danger) : palette.muted();
            });
        }

        if (card->refreshPages) {
            card->refreshPages->setVisible(connected);
            card->destinations->setVisible(connected);
            QLayout* lines = card->destinations->layout();
            while (QLayoutItem* item = lines->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            if (connected) {
                for (const LinkedInDestination& destination : m_model.linkedInDestinations()) {
                    QLabel* line = studioSecondaryLabel(destination.name);
                    line->setObjectName(QStringLiteral("connections.linkedin.destination"));
                    lines->addWidget(line);
                }
            }
        }
    }
}

void WorkspaceConnections::profilesChanged()
{
    const QMap<SocialPlatform, SocialProfile> now = m_model.profiles();
    for (const SocialPlatform platform : allSocialPlatforms)
        if (m_shownProfiles.contains(platform) != now.contains(platform) || m_shownProfiles.value(platform) != now.value(platform))
            m_checks.remove(platform);
    m_shownProfiles = now;
    refresh();
}

void WorkspaceConnections::load()
{
    startLoad(CancellationToken());
}

void WorkspaceConnections::startLoad(CancellationToken cancellation)
{
    if (m_loading)
        return;
    m_loading = true;
    refresh();
    auto run = [](QPointer<WorkspaceConnections> page, ManagedSocialAccounts& model, Workspace& workspace,
                  CancellationToken cancellation) -> QCoro::Task<void> {
        try {
            co_await model.load(cancellation);
        } catch (const std::exception& error) {
            // A load the page called off as it went has nothing to tell.
            if (!cancellation.isCancelled())
                workspace.setError(errorDescription(error));
        }
        if (!page)
            co_return;
        page->m_loading = false;
        page->refresh();
    };
    QCoro::connect(run(this, m_model, m_workspace, std::move(cancellation)), &m_model, [] {});
}

void WorkspaceConnections::connectPlatform(SocialPlatform platform, bool developerApp)
{
    m_checks.remove(platform);
    refresh();
    QCoro::connect(connecting(m_model, m_workspace, platform, developerApp), &m_model, [] {});
}

void WorkspaceConnections::testConnection(SocialPlatform platform)
{
    if (m_testing)
        return;
    m_testing = platform;
    m_checks.remove(platform);
    refresh();
    auto run = [](QPointer<WorkspaceConnections> page, ManagedSocialAccounts& model, SocialPlatform platform,
                  ConnectionsHosted hosted) -> QCoro::Task<void> {
        std::optional<Check> outcome;
        try {
            const SocialProfile profile = co_await model.testConnection(platform);
            QString verified = profile.displayName();
            // TikTok's test also says whether a Direct Post may go to everyone.
            if (platform == SocialPlatform::tiktok && hosted.tikTokOffersEveryone) {
                const ManagedSocialAccount account = co_await model.authorized(SocialPlatform::tiktok);
                const bool everyone = co_await hosted.tikTokOffersEveryone(model.transport(), account);
                verified += everyone ? QStringLiteral(" · Direct Post allows Everyone")
                                     : QStringLiteral(" · Direct Post has no Everyone option");
            }
            outcome = Check{true, verified};
        } catch (const SignInCancelled&) {
        } catch (const ConnectionChanged&) {
        } catch (const std::exception& error) {
            if (model.profiles().contains(platform))
                outcome = Check{false, errorDescription(error)};
        }
        if (!page)
            co_return;
        if (outcome)
            page->m_checks.insert(platform, *outcome);
        page->m_testing.reset();
        page->refresh();
    };
    QCoro::connect(run(this, m_model, platform, m_hosted), &m_model, [] {});
}

void WorkspaceConnections::refreshPages()
{
    auto run = [](ManagedSocialAccounts& model, Workspace& workspace) -> QCoro::Task<void> {
        try {
            co_await model.refreshLinkedInPages();
        } catch (const std::exception& error) {
            workspace.setError(errorDescription(error));
        }
    };
    QCoro::connect(run(m_model, m_workspace), &m_model, [] {});
}

void WorkspaceConnections::registerIn(PageRegistry& registry, ConnectionsHosted hosted)
{
    registry.add(WorkspacePage::connections, [hosted](Navigator& navigator) -> QWidget* {
        return new WorkspaceConnections(navigator, hosted);
    });
    registry.addHandler<SignInReturn>([](const SignInReturn& route, Navigator& navigator) {
        navigator.status<ManagedSocialAccounts>().deliverReturn(route.address);
    });
    ConnectionsSettings::registerIn(registry, hosted.substackAccount);
}

} // namespace quillmere::accounts
