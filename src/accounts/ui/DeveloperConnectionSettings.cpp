/*
 * Builds one platform's developer app form and ties it to the connections model. The constructor
 * makes the widgets, connects the signals and then opens or closes the form through setExpanded.
 * Edits of the ID and model signals lead to refresh, which works out what is visible and enabled,
 * while savedIDChanged first decides whether a newly stored ID may replace the one in the field.
 * save and connectApp start coroutines that can outlive the form, so they report to the workspace
 * and touch the form only through a QPointer. m_savedID is the last ID seen in the model, not what
 * the field shows.
 */
#include "accounts/ui/DeveloperConnectionSettings.h"

#include "accounts/ManagedSocialAccounts.h"
#include "accounts/oauth/DeveloperOAuth.h"
#include "accounts/oauth/SignInValues.h"
#include "base/Error.h"
#include "design/controls/SetupHelpLink.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioExternalLink.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioTextStyles.h"
#include "model/PlatformName.h"
#include "platform/http/ServiceEndpoints.h"
#include "workspace/Workspace.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace quillmere::accounts {

namespace {

// The sign-in runs on its own: the page that started it may close meanwhile.
QCoro::Task<void> connectWithApp(ManagedSocialAccounts& model, Workspace& workspace, SocialPlatform platform)
{
    // SignInCancelled is caught first and dropped: its text is empty, so the error line would have
    // nothing to say. Other failures are reported to the workspace, which must outlive the
    // sign-in.
    try {
        co_await model.connect(platform, true);
    } catch (const SignInCancelled&) {
    } catch (const std::exception& error) {
        workspace.setError(errorDescription(error));
    }
}

// The label serves as placeholder and as accessible name, since the placeholder disappears as soon
// as something is typed.
QLineEdit* credentialField(const QString& label, bool secret)
{
    auto* field = new QLineEdit;
    field->setAccessibleName(label);
    field->setPlaceholderText(label);
    if (secret)
        field->setEchoMode(QLineEdit::Password);
    studioInput(field);
    return field;
}

} // namespace

// Some widgets depend on the platform: m_finishing and m_pages exist only for LinkedIn, and
// m_secret for every platform but Reddit. Where they are not made they stay null, so the other
// methods must test them before use.
DeveloperConnectionSettings::DeveloperConnectionSettings(ManagedSocialAccounts& model, Workspace& workspace,
                                                         SocialPlatform platform, bool showsConnectButton, bool expanded,
                                                         QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_workspace(workspace)
    , m_platform(platform)
    , m_showsConnect(showsConnectButton)
    , m_savedID(model.developerAppIDs().value(platform))
{
    const bool linkedIn = platform == SocialPlatform::linkedin;
    const QString display = platformName(rawValue(platform));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    if (linkedIn) {
        m_finishing = studioSecondaryLabel(
            QStringLiteral("Finish signing in on LinkedIn. Click Allow if asked, then choose Return to Quillmere."),
            StudioTextStyle::callout, StudioTextWrap::words);
        m_finishing->setObjectName(name(QStringLiteral("finishing")));
        column->addWidget(m_finishing);
        auto* guide = new SetupHelpLink(QStringLiteral("LinkedIn setup guide"), QStringLiteral("connect-linkedin"),
                                        QStringLiteral("LinkedIn setup guide"));
        column->addWidget(guide, 0, Qt::AlignLeft);
    }

    m_disclosure = new StudioButton(linkedIn ? QStringLiteral("LinkedIn developer app credentials")
                                             : QStringLiteral("Use your own developer app"),
                                    QStringLiteral("chevron.right"));
    m_disclosure->setObjectName(name(QStringLiteral("disclosure")));
    column->addWidget(m_disclosure, 0, Qt::AlignLeft);
    connect(m_disclosure, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });

    m_content = new QWidget;
    auto* fields = new QVBoxLayout(m_content);
    fields->setContentsMargins(0, 7, 0, 0);
    fields->setSpacing(8);
    column->addWidget(m_content);

    if (linkedIn) {
        fields->addWidget(studioSecondaryLabel(QStringLiteral("Your Client ID and secret identify your developer app. You’ll "
                                                              "approve access to your profile separately on LinkedIn."),
                                               StudioTextStyle::callout, StudioTextWrap::words));
        // Only the path is set here; scheme and host come from the configured service endpoint.
        QUrl apps = ServiceEndpoints::base(ServiceEndpoints::Service::linkedInWebsite);
        apps.setPath(QStringLiteral("/developers/apps"));
        fields->addWidget(new StudioExternalLink(QStringLiteral("Open LinkedIn My Apps"), apps), 0, Qt::AlignLeft);
    } else {
        const QString help = display + QStringLiteral(" setup and troubleshooting");
        fields->addWidget(new SetupHelpLink(help, QStringLiteral("connect-") + rawValue(platform), help), 0, Qt::AlignLeft);
    }

    // The label and the Copy button share this one encoded string, so what is copied is exactly
    // what is shown.
    const QString callback = developerCallback(platform).toString(QUrl::FullyEncoded);
    auto* redirect = new QHBoxLayout;
    redirect->setSpacing(8);
    redirect->addWidget(studioTextLabel(QStringLiteral("Authorized redirect URL")));
    QLabel* address = studioSelectableLabel(callback);
    address->setObjectName(name(QStringLiteral("redirect")));
    redirect->addWidget(address, 1);
    auto* copy = new StudioButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"));
    copy->setObjectName(name(QStringLiteral("copy")));
    copy->setAccessibleDescription(QStringLiteral("Copy the authorized redirect URL"));
    connect(copy, &QPushButton::clicked, this, [callback] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(callback);
    });
    redirect->addWidget(copy);
    fields->addLayout(redirect);

    m_clientID = credentialField(platform == SocialPlatform::tiktok ? QStringLiteral("Client key") : QStringLiteral("Client ID"),
                                 false);
    m_clientID->setObjectName(name(QStringLiteral("clientID")));
    fields->addWidget(m_clientID);
    // Without this field, save passes an empty secret. For the other platforms the label alone
    // tells whether the secret is optional; an empty one does not disable Save.
    if (platform != SocialPlatform::reddit) {
        m_secret = credentialField(needsClientSecret(platform) ? QStringLiteral("Client secret")
                                                               : QStringLiteral("Client secret (optional)"),
                                   true);
        m_secret->setObjectName(name(QStringLiteral("clientSecret")));
        fields->addWidget(m_secret);
    }
    if (linkedIn) {
        m_pages = new StudioToggle(QStringLiteral("Request company Page access"));
        m_pages->setObjectName(name(QStringLiteral("pages")));
        m_pages->setToolTip(QStringLiteral("Requires LinkedIn Community Management approval and a role on the Page."));
        fields->addWidget(m_pages, 0, Qt::AlignLeft);
        fields->addWidget(studioSecondaryLabel(QStringLiteral("For a personal profile, leave company Page access off."),
                                               StudioTextStyle::caption, StudioTextWrap::words));
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_save = new StudioButton(QStringLiteral("Save developer app"));
    m_save->setObjectName(name(QStringLiteral("save")));
    buttons->addWidget(m_save, 0, Qt::AlignVCenter);
    m_connect = new StudioButton(linkedIn ? QStringLiteral("Connect LinkedIn with this app…")
                                          : QStringLiteral("Connect developer app…"));
    m_connect->setObjectName(name(QStringLiteral("connect")));
    buttons->addWidget(m_connect, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    fields->addLayout(buttons);
    connect(m_save, &QPushButton::clicked, this, &DeveloperConnectionSettings::save);
    connect(m_connect, &QPushButton::clicked, this, &DeveloperConnectionSettings::connectApp);
    connect(m_clientID, &QLineEdit::textChanged, this, &DeveloperConnectionSettings::refresh);
    connect(&m_model, &ManagedSocialAccounts::connectingChanged, this, &DeveloperConnectionSettings::refresh);
    connect(&m_model, &ManagedSocialAccounts::developerAppSavingChanged, this, &DeveloperConnectionSettings::refresh);
    connect(&m_model, &ManagedSocialAccounts::developerAppIDsChanged, this, &DeveloperConnectionSettings::savedIDChanged);

    // setExpanded returns early when the state does not change, so the member is first set to the
    // opposite. With `expanded` true it becomes false, and the call then shows the content and
    // fills in the saved ID. This must follow the creation of the buttons, because setExpanded
    // ends in refresh, which uses m_save and m_connect.
    m_expanded = !expanded;
    setExpanded(expanded);
}

QString DeveloperConnectionSettings::name(const QString& part) const
{
    // Gives object names such as "developerApp.<platform key>.save", which keeps the forms of
    // different platforms apart.
    return QStringLiteral("developerApp.") + rawValue(m_platform) + QLatin1Char('.') + part;
}

void DeveloperConnectionSettings::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_disclosure->setImage(StudioImage::symbol(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")));
    m_disclosure->setAccessibleDescription(expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
    m_content->setVisible(expanded);
    if (expanded) {
        // Opening always starts from the stored ID, so an ID typed but not saved is lost when the
        // form is closed and opened again.
        m_clientID->setText(m_model.developerAppIDs().value(m_platform));
        if (m_pages)
            m_pages->setChecked(m_model.developerPages());
    } else if (m_secret) {
        // A typed secret does not stay behind in a hidden field.
        m_secret->clear();
    }
    // Needed although textChanged also leads to refresh: setting the text the field already has
    // emits no signal, and closing does not touch the ID at all.
    refresh();
}

void DeveloperConnectionSettings::setShowsConnectButton(bool shows)
{
    m_showsConnect = shows;
    refresh();
}

void DeveloperConnectionSettings::savedIDChanged()
{
    // The new ID is recorded even while the form is closed, so the next change is compared with
    // the latest stored ID and not with an older one.
    const QString old = std::exchange(m_savedID, m_model.developerAppIDs().value(m_platform));
    // Replaces the field only if it is empty or still shows the previous ID. When the stored ID
    // goes from "A" to "B", a field with "A" becomes "B", but a field where "C" was typed keeps
    // "C". The Page access toggle follows the same decision.
    if (m_expanded && m_savedID != old && (m_clientID->text().isEmpty() || m_clientID->text() == old)) {
        m_clientID->setText(m_savedID);
        if (m_pages)
            m_pages->setChecked(m_model.developerPages());
    }
    refresh();
}

void DeveloperConnectionSettings::refresh()
{
    // A sign-in on any platform disables both buttons of this form.
    const bool signingIn = m_model.connecting().has_value();
    if (m_finishing)
        m_finishing->setVisible(m_model.connecting() == SocialPlatform::linkedin);
    m_save->setEnabled(!m_clientID->text().isEmpty() && !signingIn);
    m_connect->setVisible(m_showsConnect);
    // Until a save is stored, a sign-in would use the app being replaced.
    m_connect->setEnabled(m_model.developerAppIDs().contains(m_platform) && !signingIn
                          && !m_model.isSavingDeveloperApp(m_platform));
}

void DeveloperConnectionSettings::save()
{
    // The values are taken from the fields now, so typing during the save does not change what is
    // stored. A form without a secret field or a toggle gives an empty secret and false.
    DeveloperOAuthConfiguration input{m_clientID->text(), m_secret ? m_secret->text() : QString(),
                                      m_pages && m_pages->isChecked()};
    QPointer<DeveloperConnectionSettings> self(this);
    Workspace& workspace = m_workspace;
    auto run = [](QPointer<DeveloperConnectionSettings> self, ManagedSocialAccounts& model, Workspace& workspace,
                  SocialPlatform platform, DeveloperOAuthConfiguration input) -> QCoro::Task<void> {
        // The closure captures nothing because it is gone when save returns; the coroutine works
        // on its own parameters instead.
        try {
            co_await model.saveDeveloperApp(platform, std::move(input));
        } catch (const std::exception& error) {
            workspace.setError(errorDescription(error));
            // Leaves before the secret is cleared, so after a failure it is still in the field for
            // another try.
            co_return;
        }
        // The form may have been destroyed during the save. The notice below is still given,
        // because the app was stored either way.
        if (self && self->m_secret)
            self->m_secret->clear();
        workspace.setNotice(QStringLiteral("Developer app saved"));
    };
    // The model is the context, so the task is not tied to the form's lifetime.
    QCoro::connect(run(self, m_model, workspace, m_platform, std::move(input)), &m_model, [] {});
}

void DeveloperConnectionSettings::connectApp()
{
    // Passes the model, workspace and platform rather than the form, which the sign-in never
    // touches again.
    QCoro::connect(connectWithApp(m_model, m_workspace, m_platform), &m_model, [] {});
}

} // namespace quillmere::accounts
