/*
 * Builds the help and support links and decides when the support reminder and the review request
 * may appear. Support actions are kept in the preferences as one comma-separated text that
 * record() rewrites and clicked() parses; claim() stops offering once all of them are in it. Both
 * claiming functions write their mark just before answering true, so asking is not a free query: a
 * true answer uses up the offer.
 */
#include "settings/QuillmereCommunity.h"

#include <QStringList>
#include <QUrlQuery>

#include <algorithm>

namespace quillmere {

namespace {

// `path` must start with a slash, or QUrl treats the URL with its host as invalid. Query and
// fragment are set only when given, as an empty non-null one would leave a bare "?" or "#".
QUrl link(const QString& host, const QString& path, const QString& query = {}, const QString& fragment = {})
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(path);
    if (!query.isEmpty())
        url.setQuery(query);
    if (!fragment.isEmpty())
        url.setFragment(fragment);
    return url;
}

const QString productSite = QStringLiteral("quillmere.app");
const QString makerSite = QStringLiteral("dunmarrow.com");
const QString makerNewsletter = QStringLiteral("newsletter.dunmarrow.com");

} // namespace

namespace QuillmereCommunity {
QUrl website() { return link(productSite, QStringLiteral("/")); }
QUrl apps() { return link(makerSite, QStringLiteral("/apps")); }
QUrl support() { return link(makerSite, QStringLiteral("/support"), QStringLiteral("app=quillmere")); }
QUrl websiteHelp() { return link(productSite, QStringLiteral("/help")); }
QUrl feedback()
{
    return link(makerSite, QStringLiteral("/apps"), QStringLiteral("app=quillmere"), QStringLiteral("feedback"));
}
QUrl newsletter() { return link(makerNewsletter, QStringLiteral("/")); }
QUrl tips() { return link(QStringLiteral("ko-fi.com"), QStringLiteral("/dunmarrow")); }
} // namespace QuillmereCommunity

namespace QuillmereSupportReminder {

// Matches whole pieces exactly: "tip,,other,tip" yields just tip.
std::set<Action> clicked(const QString& text)
{
    std::set<Action> actions;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        for (Action action : allActions) {
            if (rawValue(action) == piece)
                actions.insert(action);
        }
    }
    return actions;
}

bool record(Action action, Preferences& defaults)
{
    std::set<Action> actions = clicked(defaults.get(Preferences::Key::supportActions).toString());
    actions.insert(action);
    QStringList raw;
    for (Action a : actions)
        raw << rawValue(a);
    // The set runs in enum order; sorting the words stores tip and feedback as "feedback,tip",
    // whichever was taken first.
    std::sort(raw.begin(), raw.end());
    defaults.set(Preferences::Key::supportActions, raw.join(QLatin1Char(',')));
    return actions.size() == allActions.size();
}

bool claim(const QDateTime& now, Preferences& defaults)
{
    if (defaults.get(Preferences::Key::supportOptedOut).toBool())
        return false;
    if (defaults.get(Preferences::Key::completedWriting).toInt() < 5)
        return false;
    if (clicked(defaults.get(Preferences::Key::supportActions).toString()).size() == allActions.size())
        return false;
    const double presentedAt = defaults.get(Preferences::Key::supportPresentedAt).toDouble();
    const double seconds = static_cast<double>(now.toMSecsSinceEpoch()) / 1000.0;
    // Zero means never offered. Otherwise seven days (604,800 seconds) must pass: an offer at
    // 1,000,000 blocks the next until 1,604,800.
    if (presentedAt != 0 && seconds - presentedAt < 604800)
        return false;
    defaults.set(Preferences::Key::supportPresentedAt, seconds);
    return true;
}

} // namespace QuillmereSupportReminder

namespace QuillmereReview {

bool allowsRequest(const std::optional<QString>&) { return false; }

bool claimRequest(Preferences& defaults)
{
    if (defaults.get(Preferences::Key::completedWriting).toInt() <= 4)
        return false;
    if (defaults.get(Preferences::Key::appStoreReviewRequested).toBool())
        return false;
    // Set before answering, so later calls return false while the flag stays set.
    defaults.set(Preferences::Key::appStoreReviewRequested, true);
    return true;
}

} // namespace QuillmereReview

} // namespace quillmere
