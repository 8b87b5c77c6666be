/*
 * Plays the X mentions endpoint from a queue of prepared answers and runs a ReplyInbox against it.
 * A test queues pages with answerPages or answerRaw and calls refresh; the request goes through
 * session and http to x, whose handler takes the next answer. What the inbox learned is then read
 * from the workspace, from syncState and from the recorded requests. The queue is shared between
 * the test and the handler, so both sides hold m_mutex.
 */
#pragma once
// What the reply inbox tests share: a workspace, an in-memory keyring holding an own-app X
// connection that may read, the X API played on 127.0.0.1 and the account session over both.

#include "accounts/AccountSession.h"
#include "accounts/ManagedSocialAccount.h"
#include "audience/AudienceStatus.h"
#include "audience/ReplyInbox.h"
#include "base/Json.h"
#include "platform/http/HttpClient.h"
#include "support/ErrorText.h"
#include "support/TestSupport.h"
#include "support/WorkspaceFixture.h"
#include "support/fakes/FakeXService.h"
#include "support/fakes/MemorySecretStore.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <deque>
#include <mutex>

namespace quillmere::test {

class ReplyInboxFixture : public WorkspaceFixture {
protected:
    ReplyInboxFixture()
        : session(keyring, SocialTransport(http), systemWallClock(), lockFolder.path())
    {
        x.on("GET", "/2/users/9/mentions", [this](const RecordedRequest&) {
            std::lock_guard lock(m_mutex);
            // Until a test queues something, the endpoint answers with an empty page whose count
            // is 0, which the inbox accepts as a success.
            if (m_pages.empty())
                return answer(200, R"({"meta":{"result_count":0}})");
            FakeResponse next = m_pages.front();
            // The last answer stays in the queue. With pages A and B queued, three requests get A,
            // B and B.
            if (m_pages.size() > 1)
                m_pages.pop_front();
            return next;
        });
    }
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        connect(account());
    }

    // The connected X account: id 9, own app, allowed to read.
    static ManagedSocialAccount account(const QString& connectedAt = QStringLiteral("2026-01-01T00:00:00.000Z"))
    {
        ManagedSocialAccount connected = fakeXAccount();
        connected.session.scopes = QStringLiteral("tweet.read users.read offline.access");
        // One day ahead in milliseconds (24 * 3600 * 1000), so the access token does not expire
        // while a test runs.
        connected.session.expiresAt = QDateTime::currentMSecsSinceEpoch() + 86'400'000;
        connected.connectedAt = connectedAt;
        return connected;
    }
    // Writes under one fixed service and key, so connecting again with another account replaces
    // the one from SetUp.
    void connect(const ManagedSocialAccount& connected)
    {
        await(keyring.write(QString::fromLatin1(social_account_keychain::service), QStringLiteral("x"),
                            json::write(connected.toJson())));
    }
    void disconnect() { await(keyring.remove(QString::fromLatin1(social_account_keychain::service), QStringLiteral("x"))); }

    // The answers of the mentions endpoint, in order (the last one again for later requests).
    void answerPages(std::initializer_list<QJsonObject> pages, int status = 200)
    {
        std::lock_guard lock(m_mutex);
        m_pages.clear();
        for (const QJsonObject& page : pages)
            m_pages.push_back(answer(status, QJsonDocument(page).toJson(QJsonDocument::Compact)));
    }
    void answerRaw(int status, const QByteArray& body)
    {
        std::lock_guard lock(m_mutex);
        m_pages.clear();
        m_pages.push_back(answer(status, body));
    }

    // Builds a new inbox for each call, so nothing carries over in the object itself: sync state
    // has to come back from the workspace. It also follows a test that replaces workspace.
    audience::ReplyInbox inbox() { return audience::ReplyInbox(*workspace, status, session, social::XClient(SocialTransport(http))); }
    // The temporary inbox lives until the end of the full expression, so it outlasts the awaited
    // work.
    int refresh(bool older, const QDateTime& now) { return await(inbox().refresh(older, now)); }
    // Looks the state up for the default account(), not for whatever connect stored last.
    QJsonObject syncState() { return audience::ReplyInbox::state(*workspace, account()); }
    // There is no filter by path here, so an empty list means that x recorded no request at all.
    std::vector<RecordedRequest> mentionRequests() const { return x.requests(); }

    // A mention of the account by user `author`.
    static QJsonObject mention(const QString& id, const QString& author = QStringLiteral("77"),
                               const QString& text = QStringLiteral("Nice post"))
    {
        return {{"id", id}, {"author_id", author}, {"text", text}, {"created_at", "2026-03-01T10:00:00.000Z"}};
    }
    static QJsonObject page(const QJsonArray& data, const QJsonObject& meta = {}, const QJsonObject& includes = {})
    {
        QJsonObject answer{{"data", data}, {"meta", meta}};
        if (!includes.isEmpty())
            answer.insert("includes", includes);
        return answer;
    }

    // The order of these members matters: http is built from the endpoints of x, and session from
    // keyring, http and lockFolder, so each must be declared after what it uses.
    MemorySecretStore keyring;
    TempFolder lockFolder;
    FakeXService x;
    HttpClient http{x.endpoints()};
    accounts::AccountSession session;
    audience::AudienceStatus status;

private:
    std::mutex m_mutex;
    std::deque<FakeResponse> m_pages;
};

} // namespace quillmere::test
