#pragma once
// The analytics group of the Connections settings: one switch per platform for the daily snapshot
// of its connected account, the same setting the analytics page's switch writes. A platform whose
// connection is missing or may read nothing shows its switch off and disabled, with the reason.

#include "accounts/ManagedSocialAccount.h"
#include "design/controls/StudioGroupBox.h"

#include <QMap>

namespace quillmere {
class Navigator;
class PageRegistry;
class StudioToggle;
} // namespace quillmere

class QLabel;

namespace quillmere::audience {

class AnalyticsSettings final : public StudioGroupBox {
    Q_OBJECT
public:
    explicit AnalyticsSettings(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

    StudioToggle* toggle(SocialPlatform platform) const { return m_toggles.value(platform); }

private:
    void readAccounts();
    void showState();
    void flip(SocialPlatform platform, bool on);

    Navigator& m_navigator;
    QMap<SocialPlatform, ManagedSocialAccount> m_accounts;
    QMap<SocialPlatform, StudioToggle*> m_toggles;
    QMap<SocialPlatform, QLabel*> m_reasons;
};

} // namespace quillmere::audience
