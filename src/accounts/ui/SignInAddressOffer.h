#pragma once
// What a platform's sign-in offers when no browser took its address: the address in a read-only
// field to select, "Copy address", where to open it, and "Cancel sign-in". The sign-in waits all the
// while, as it would for the browser. Shown only while the connections model holds such an address
// for this platform; the Connections page shows one on each card, the settings window's Connections
// section one under each account.

#include "model/SocialPlatform.h"

#include <QWidget>

class QLineEdit;

namespace quillmere {
class StudioButton;
} // namespace quillmere

namespace quillmere::accounts {

class ManagedSocialAccounts;

class SignInAddressOffer final : public QWidget {
    Q_OBJECT
public:
    // Its controls are named `prefix` followed by "signInAddress", "copyAddress" and "cancelSignIn".
    SignInAddressOffer(ManagedSocialAccounts& model, SocialPlatform platform, const QString& prefix, QWidget* parent = nullptr);

private:
    void refresh();

    ManagedSocialAccounts& m_model;
    SocialPlatform m_platform;
    QLineEdit* m_address = nullptr;
    StudioButton* m_copy = nullptr;
    StudioButton* m_cancel = nullptr;
};

} // namespace quillmere::accounts
