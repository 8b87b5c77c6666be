#pragma once
// The analytics page: for one platform and one account at a time, what the workspace stored
// about it (the latest follower count and its growth, the imported posts and their engagement, the
// posts published from Quillmere, the top posts by a chosen metric), a refresh of the connected
// account, older posts, and the switch of the daily snapshot. It sends nothing itself: a refresh
// goes through the account analytics, and everything shown is built again from the records
// whenever they change. The saved connections are read from the keyring when the page opens and
// whenever a connection changes. It reaches the window only through the Navigator. Its view state
// lasts one visit: when the window shows another page and comes back, the page starts again from
// the X tab, 30 days, ranking by interactions and no warnings.

#include "accounts/ManagedSocialAccount.h"
#include "audience/AnalyticsReport.h"
#include "pages/PageRegistry.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace quillmere {
class Navigator;
class PageHeading;
class StudioButton;
class StudioChoicePicker;
class StudioGroupBox;
class StudioTabs;
class StudioToggle;
} // namespace quillmere

namespace quillmere::audience {

class AccountAnalytics;
class AnalyticsChart;
class RankedPostList;
class AudienceStatus;

class AnalyticsPage final : public QWidget {
    Q_OBJECT
public:
    explicit AnalyticsPage(Navigator& navigator, QWidget* parent = nullptr);
    ~AnalyticsPage() override;
    static void registerIn(PageRegistry& registry);

    // The view state.
    SocialPlatform platform() const { return m_platform; }
    const QString& accountSelection() const { return m_accountSelection; }
    int interval() const { return m_interval; }
    AnalyticsReport::Metric sort() const { return m_sort; }
    const QStringList& warnings() const { return m_warnings; }
    // The report as last drawn.
    const AnalyticsReport& report() const { return m_report; }
    // Whether the saved connections have been read.
    bool accountsRead() const { return m_accountsRead; }

    // What the page shows for the state record: its step errors, then the last refresh's warnings,
    // each once.
    static QStringList refreshWarnings(const std::optional<WorkspaceRecord>& state, const QStringList& warnings);
    // The display name of an account id of the current platform.
    QString accountName(const QString& id, const std::optional<ManagedSocialAccount>& connected, bool distinguish) const;
    // The account ids stored analytics or publication records name for the current platform, sorted,
    // as the last update read them.
    QStringList savedAccountIDs() const;

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Puts the view state back to where a visit begins.
    void startFresh();
    void scheduleUpdate();
    void updatePage();
    void readAccounts();
    void choosePlatform(SocialPlatform platform);
    void startRefresh(bool older);
    void flipAutomatic(bool on);
    AccountAnalytics analytics() const;
    void rebuildAccountRow(const QStringList& accounts, const QString& selected,
                           const std::optional<ManagedSocialAccount>& connection);
    void rebuildRankPicker();
    void rebuildFollowerSection();
    void rebuildActivitySection();
    // A chart of a chosen range spans the whole range, the chosen days up to the report's time;
    // "All time" spans only what it draws.
    std::optional<std::pair<QDateTime, QDateTime>> chartSpan() const;
    void spanChosenRange(AnalyticsChart& chart) const;
    void rebuildRankedPosts();
    void updateCards(const std::optional<WorkspaceRecord>& state);

    Navigator& m_navigator;
    AudienceStatus& m_status;
    SocialPlatform m_platform = SocialPlatform::x;
    QString m_accountSelection;
    int m_interval = 30;
    AnalyticsReport::Metric m_sort = AnalyticsReport::Metric::engagement;
    QStringList m_warnings;
    QMap<SocialPlatform, ManagedSocialAccount> m_accounts;
    bool m_accountsRead = false;
    bool m_updateQueued = false;
    // The window showed another page since this one was last shown.
    bool m_left = false;
    // A change came while the page was out of sight; it is drawn again when shown.
    bool m_missedUpdate = false;
    // Counts the visits, so a refresh started in an earlier one keeps its warnings to itself.
    int m_visit = 0;
    AnalyticsReport m_report;
    // The time the report was last built at, which the charts' range runs back from.
    QDateTime m_reportTime;
    // The analytics rows and receipts the last update read, which the account names come from;
    // read again only once the records changed since.
    QList<WorkspaceRecord> m_records;
    bool m_recordsStale = true;
    // The accounts those rows name for a platform, and the name the newest receipt gives each.
    struct SavedAccounts {
        SocialPlatform platform = SocialPlatform::x;
        QStringList ids;
        QHash<QString, QString> names;
    };
    const SavedAccounts& savedAccounts() const;
    mutable std::optional<SavedAccounts> m_savedAccounts;
    // What each section was last built from: a section whose facts are the same stays as it is.
    struct FollowerFacts {
        QList<AnalyticsReport::Followers> followers;
        bool listOpen = false;
        std::optional<std::pair<QDateTime, QDateTime>> span;
        bool operator==(const FollowerFacts&) const = default;
    };
    struct ActivityFacts {
        QList<AnalyticsReport::Activity> activity;
        int confirmed = 0;
        int replies = 0;
        std::optional<std::pair<QDateTime, QDateTime>> span;
        bool operator==(const ActivityFacts&) const = default;
    };
    struct RankedFacts {
        SocialPlatform platform = SocialPlatform::x;
        qsizetype count = 0;
        QList<WorkspaceRecord> records;
        bool operator==(const RankedFacts&) const = default;
    };
    // What the report was last built from; the same again, within the same minute, keeps it.
    struct ReportFacts {
        SocialPlatform platform = SocialPlatform::x;
        std::optional<QString> account;
        int interval = 0;
        AnalyticsReport::Metric sort = AnalyticsReport::Metric::engagement;
        QDateTime minute;
        bool operator==(const ReportFacts&) const = default;
    };
    std::optional<ReportFacts> m_reportBuilt;
    std::optional<FollowerFacts> m_followersBuilt;
    std::optional<ActivityFacts> m_activityBuilt;
    std::optional<RankedFacts> m_rankedBuilt;
    // Whether the selected account is the platform's connection, and what it may read.
    std::optional<ManagedSocialAccount> m_selectedConnection;
    // The page lives as long as this flag; a refresh that ends after it sees it false.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QScrollArea* m_scroll = nullptr;
    QProgressBar* m_progress = nullptr;
    StudioButton* m_refresh = nullptr;
    QLabel* m_connectedCount = nullptr;
    QLabel* m_confirmedCount = nullptr;
    StudioTabs* m_tabs = nullptr;
    StudioChoicePicker* m_show = nullptr;
    QWidget* m_accountRow = nullptr;
    QVBoxLayout* m_accountRowLayout = nullptr;
    QStringList m_accountOptions;
    QStringList m_accountNames;
    StudioChoicePicker* m_accountPicker = nullptr;
    QLabel* m_accountLabel = nullptr;
    StudioToggle* m_automatic = nullptr;
    QWidget* m_connectPrompt = nullptr;
    QLabel* m_connectText = nullptr;
    QLabel* m_warningLines = nullptr;
    QList<QWidget*> m_cards;
    QList<QLabel*> m_cardValues;
    QList<QLabel*> m_cardDetails;
    QLabel* m_notes = nullptr;
    StudioGroupBox* m_followerBox = nullptr;
    QWidget* m_followerContent = nullptr;
    StudioGroupBox* m_activityBox = nullptr;
    QWidget* m_activityContent = nullptr;
    QWidget* m_rankedHeader = nullptr;
    StudioChoicePicker* m_rankPicker = nullptr;
    QVariantList m_rankOptions;
    RankedPostList* m_rankedList = nullptr;
    QLabel* m_rankedEmpty = nullptr;
    QLabel* m_rankedMore = nullptr;
    StudioButton* m_loadOlder = nullptr;
    bool m_followerListOpen = false;
};

} // namespace quillmere::audience
