#pragma once
// Update checking. A build names its update feed at compile time (QUILLMERE_UPDATE_FEED); without
// one the checker stays inert. With one, a check reads the feed, a small JSON document
// {"version": "1.2.3", "url": "https://..."}, and only reports a newer version and its page:
// nothing is downloaded or run.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace quillmere {

class HttpClient;

struct AvailableUpdate {
    QString version;
    QUrl page;
};

class QuillmereUpdates final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuillmereUpdates)
public:
    // Reads the feed's bytes; throws a one-sentence error on failure.
    using Fetch = std::function<QCoro::Task<QByteArray>(const QUrl&)>;

    // The feed compiled into this build, if any (any text counts as configured, even empty).
    static std::optional<QString> buildFeed();

    // The program's checker: reads the feed through the shared client, which must outlive it.
    explicit QuillmereUpdates(HttpClient& client, std::optional<QString> feed = buildFeed(),
                              QString currentVersion = QStringLiteral(QUILLMERE_VERSION), QObject* parent = nullptr);
    // Reads the feed with `fetch`; without one every check fails as unreachable.
    explicit QuillmereUpdates(std::optional<QString> feed, Fetch fetch = {},
                              QString currentVersion = QStringLiteral(QUILLMERE_VERSION), QObject* parent = nullptr);

    bool isConfigured() const { return m_feed.has_value(); }
    bool canCheck() const { return m_canCheck; }
    bool isStarted() const { return m_started; }

    // Once, at launch: only when configured and not started yet. Runs one quiet check.
    void start();
    // The menu command: a check whose outcome is always reported.
    void checkNow();

    // Compares dotted version numbers; true when `candidate` is newer than `current`.
    static bool isNewer(const QString& candidate, const QString& current);
    // Reads the feed document; none when it is not a usable feed.
    static std::optional<AvailableUpdate> parseFeed(const QByteArray& bytes);

Q_SIGNALS:
    void canCheckChanged(bool canCheck);
    void updateAvailable(const quillmere::AvailableUpdate& update);
    // Only for checks the writer asked for.
    void upToDate();
    void checkFailed(const QString& message);

private:
    QCoro::Task<void> check(bool userInitiated);
    void setCanCheck(bool value);

    std::optional<QString> m_feed;
    Fetch m_fetch;
    QString m_currentVersion;
    bool m_started = false;
    bool m_canCheck = false;
};

// Reads the feed through the client: status 200 only (a redirect is refused), at most 64 KiB,
// within 30 seconds. Throws with one sentence.
QCoro::Task<QByteArray> fetchUpdateFeed(HttpClient& client, const QUrl& url);

} // namespace quillmere
