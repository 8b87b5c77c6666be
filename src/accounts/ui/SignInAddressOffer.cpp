#include "accounts/ui/SignInAddressOffer.h"

#include "accounts/ManagedSocialAccounts.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/theme/StudioAppearance.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quillmere::accounts {

SignInAddressOffer::SignInAddressOffer(ManagedSocialAccounts& model, SocialPlatform platform, const QString& prefix,
                                       QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_platform(platform)
{
    setObjectName(prefix + QStringLiteral("signInOffer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    column->addWidget(studioTextLabel(QStringLiteral("Couldn’t open the browser."), bold));
    column->addWidget(studioSecondaryLabel(QStringLiteral("Open this address in a browser on this computer; the sign-in "
                                                          "finishes here when the browser comes back to this computer."),
                                           {}, StudioTextWrap::words));

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_address = new QLineEdit;
    m_address->setObjectName(prefix + QStringLiteral("signInAddress"));
    m_address->setReadOnly(true);
    m_address->setAccessibleName(QStringLiteral("Sign-in address"));
    studioInput(m_address);
    row->addWidget(m_address, 1);
    m_copy = new StudioButton(QStringLiteral("Copy address"), QStringLiteral("doc.on.doc"));
    m_copy->setObjectName(prefix + QStringLiteral("copyAddress"));
    m_copy->setAccessibleDescription(QStringLiteral("Copy the sign-in address"));
    row->addWidget(m_copy);
    m_cancel = new StudioButton(QStringLiteral("Cancel sign-in"));
    m_cancel->setObjectName(prefix + QStringLiteral("cancelSignIn"));
    row->addWidget(m_cancel);
    column->addLayout(row);

    connect(m_copy, &QPushButton::clicked, this, [this] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(m_address->text());
    });
    connect(m_cancel, &QPushButton::clicked, &m_model, &ManagedSocialAccounts::cancelSignIn);
    connect(&m_model, &ManagedSocialAccounts::connectingChanged, this, &SignInAddressOffer::refresh);
    refresh();
}

void SignInAddressOffer::refresh()
{
    const std::optional<QUrl>& address = m_model.unopenedSignIn();
    const bool offered = address && m_model.connecting() == m_platform;
    const bool wasShown = isVisible();
    m_address->setText(offered ? address->toString(QUrl::FullyEncoded) : QString());
    m_address->setCursorPosition(0);
    setVisible(offered);
    // The button that started the sign-in is disabled now: the keyboard goes on at the address.
    if (offered && !wasShown && isVisible() && window()->isActiveWindow())
        m_address->setFocus(Qt::OtherFocusReason);
}

} // namespace quillmere::accounts
