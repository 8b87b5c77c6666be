#pragma once
// What the research page keeps while it shows one project, and every value it works out from the
// workspace and that state each time it draws: the tab's saved feed and its topics, the project's
// briefs newest first, the brief shown, the saved topic, the saved references a search leaves, the
// dated sources of a record, which links may be opened, and the words of a card. No widgets: the
// page draws these, the loader changes the state, and the tests read both.

#include "research/SourceItems.h"
#include "research/sources/BriefSources.h"
#include "workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::research {

// The tab keys, in the strip's order: the brief, then the research platforms.
inline const QString briefTab = QStringLiteral("last30days");
QStringList researchTabs();
// "Last 30 Days", then each platform's display name.
QString tabLabel(const QString& tab);
// The platform whose saved feed the tab shows; the brief tab counts as X.
QString feedPlatform(const QString& tab);
// The platform a tab change leaves in the "Write for" picker: Instagram and LinkedIn keep their
// own, every other tab X.
QString destinationAfter(const QString& tab);

// What the keyring and the connections allow, asked without reading any secret.
struct ResearchCredentials {
    bool hasApify = false;
    // An X key, or an X account connected with the writer's own developer app.
    bool hasX = false;
    // The writing connection can rank results: the API connection with its provider's key saved,
    // or a connected writing agent.
    bool canSynthesize = false;
    bool operator==(const ResearchCredentials&) const = default;
};

// Whether the tab can load: X needs an X credential or Apify, Instagram and LinkedIn need Apify.
bool tabReady(const QString& tab, const ResearchCredentials& credentials);

// What the page loads: the tab, and a new random value for a forced refresh.
struct SearchRequest {
    QString tab = briefTab;
    std::optional<QUuid> refresh;
    bool operator==(const SearchRequest&) const = default;
};

class ResearchPageState final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const SearchRequest& request() const { return m_request; }
    // A tab other than the one shown starts a new request without refresh and sets the "Write for"
    // platform; the tab shown changes nothing.
    void chooseTab(const QString& tab);
    // The same tab again, forced to search.
    void requestRefresh();

    QString destination() const { return m_destination; }
    void setDestination(const QString& destination);
    bool searching() const { return m_searching; }
    // A search that ends also ends its sources' progress.
    void setSearching(bool searching);
    // How each source of the brief being searched stands; empty when no brief is being searched.
    const QList<SourceProgress>& sourceProgress() const { return m_sourceProgress; }
    void setSourceProgress(const QList<SourceProgress>& progress);
    const std::optional<QString>& searchError() const { return m_searchError; }
    void setSearchError(const std::optional<QString>& error);
    bool showsReferenceHelp() const { return m_showsReferenceHelp; }
    void setShowsReferenceHelp(bool shows);
    QString referenceSearch() const { return m_referenceSearch; }
    void setReferenceSearch(const QString& search);
    QString recentTopic() const { return m_recentTopic; }
    void setRecentTopic(const QString& topic);
    const std::optional<QString>& selectedBriefID() const { return m_selectedBriefID; }
    void setSelectedBriefID(const std::optional<QString>& id);
    const ResearchCredentials& credentials() const { return m_credentials; }
    void setCredentials(const ResearchCredentials& credentials);

    // Back to the state of a page shown for the first time.
    void reset();

Q_SIGNALS:
    // The request changed: the page's load restarts.
    void requestChanged();
    // Anything else changed: the page draws again.
    void changed();

private:
    SearchRequest m_request;
    QString m_destination = QStringLiteral("x");
    bool m_searching = false;
    QList<SourceProgress> m_sourceProgress;
    std::optional<QString> m_searchError;
    bool m_showsReferenceHelp = false;
    QString m_referenceSearch;
    QString m_recentTopic;
    std::optional<QString> m_selectedBriefID;
    ResearchCredentials m_credentials;
};

// --- values worked out from the workspace --------------------------------------------------------

// The project's newest saved research record of the tab's feed platform.
std::optional<WorkspaceRecord> feed(const Workspace& workspace, const QString& tab);
// A record's "items" when they are a list of objects; otherwise none.
QList<QJsonObject> itemsOf(const std::optional<WorkspaceRecord>& record);
// The feed's "topics" texts, then each item's "topic", every non-empty text once, first place kept.
QStringList topicsOf(const std::optional<WorkspaceRecord>& feed);
// The project's briefs, the latest "searchedAt" first (as text; none sorts last), ties in
// workspace order.
QList<WorkspaceRecord> recentBriefs(const Workspace& workspace);
// The brief picked by id when it is still there, else the newest.
std::optional<WorkspaceRecord> recentBrief(const QList<WorkspaceRecord>& briefs, const std::optional<QString>& selectedID);
// The setting "researchTopic:<project>" when it is text, else the newest brief's title.
std::optional<QString> savedTopic(const Workspace& workspace);
// The project's saved references whose title or text holds the trimmed search, ignoring letter
// case and accents; every one for an empty search.
QList<WorkspaceRecord> references(const Workspace& workspace, const QString& search);

// The same search, keeping each reference's folded title and text until the reference changes,
// so that typing a search reads the references' texts once rather than at every letter.
class ReferenceSearch {
public:
    QList<WorkspaceRecord> filter(const QList<WorkspaceRecord>& references, const QString& search);

private:
    struct Folded {
        QString updatedAt;
        QString title;
        QString text;
    };
    QHash<QString, Folded> m_folded;
};
// The text as searches compare it: accents taken off and letter case folded.
QString foldForSearch(const QString& text);

// The record's items whose source was posted 0 to 30 days before `now`, both ends included, in order.
QList<QJsonObject> datedItems(const std::optional<WorkspaceRecord>& record, const QDateTime& now);
// The link when it may be opened: https exactly, with a host and no user name or password.
std::optional<QUrl> sourceURL(const QString& text);
// The project's other research records, newest search first, of which the first with dated items
// stands in when the brief shows no sources.
std::optional<WorkspaceRecord> fallbackRecord(const Workspace& workspace, const std::optional<QString>& shownBriefID,
                                              const QDateTime& now);
// The heading over the fallback's cards.
QString fallbackHeading(const WorkspaceRecord& record);

// The coverage labels of a brief ("X (12 · 7-day search)"), and the note naming the sources that
// failed, when any did.
QStringList coverageLabels(const WorkspaceRecord& brief);
std::optional<QString> coverageFailureNote(const WorkspaceRecord& brief);

// --- the words of a recommendation card ----------------------------------------------------------

// The item's "source" object, else an empty one.
QJsonObject sourceOf(const QJsonObject& item);
// The headline, "Research idea" when it is missing or not text (an empty headline stays empty).
QString cardTitle(const QJsonObject& item);
// Whether the project already keeps a reference with the source's (non-empty) address.
bool referenceSaved(const Workspace& workspace, const QJsonObject& source);
// "Reply to source" is offered on the brief and X tabs for the link of an X post.
bool replyOffered(const QString& tab, const QJsonObject& source);
// The source excerpt's disclosure label for the tab.
QString excerptLabel(const QString& tab);
// The facts under a card: origin (brief tab only), author, date, counts (none on news).
QStringList sourceFacts(const QString& tab, const QJsonObject& source);
// What "Save reference" keeps: the source, titled by the card's headline (else "Research source")
// when the source carries no title of its own, so the saved reference is never untitled.
QJsonObject referenceItem(const QJsonObject& source, const QJsonObject& item);

} // namespace quillmere::research
