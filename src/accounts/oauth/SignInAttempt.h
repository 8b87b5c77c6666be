#pragma once
// One browser sign-in that returns to the app on its own scheme ("quillmere://oauth/<platform>"):
// it opens the sign-in address in the default browser and waits, at most 600 seconds, for the
// return address that the app is handed. While it waits it takes only an address that carries its
// own state and names its platform; everything else is left to whoever offered it. The writer's
// cancel, a disconnect or the time limit end the wait with SignInCancelled. Lives on the main
// thread; one wait per attempt.

#include "accounts/oauth/PendingReturn.h"
#include "model/SocialPlatform.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>

namespace quillmere {

class Browser;

class SignInAttempt final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds timeLimit = std::chrono::seconds(600);

    SignInAttempt(SocialPlatform platform, QString state, Browser& browser, QObject* parent = nullptr);
    // Ends a wait still running with SignInCancelled.
    ~SignInAttempt() override;

    SocialPlatform platform() const { return m_platform; }
    const QString& state() const { return m_state; }
    // Whether the browser is open and no address has been taken yet.
    bool isWaiting() const { return m_waiting && !m_pending.isResolved(); }

    // Opens `address` and returns the return address exactly as it was handed in. Throws
    // WorkspaceError "Couldn’t open browser sign-in." when no browser takes the address, and
    // SignInCancelled when cancelled or after the time limit.
    QCoro::Task<QString> wait(QUrl address);
    // What an address handed to the program is to this attempt.
    enum class Return {
        own,        // "quillmere://oauth/" + this platform's key with exactly one "state" item of this state
        another,    // this platform's return path (scheme and host in any case) with another state: the
                    // browser finished another sign-in
        unreadable, // this platform's return path without a readable "state" item
        unrelated,  // any other address, a return of another platform's sign-in included
    };
    Return classify(const QString& address) const;
    // Offers a return address: taken (true) only while the attempt waits, and only when it is its own.
    bool deliver(const QString& address);
    // Ends a wait still running with WorkspaceError `sentence`: an address came back that is not
    // this attempt's, so the sign-in the browser finished was another one.
    void refuse(const QString& sentence);
    void cancel();

    // Tests only: a shorter limit than the 600 seconds.
    void setTimeLimit(std::chrono::milliseconds limit) { m_limit = limit; }

private:
    SocialPlatform m_platform;
    QString m_state;
    Browser& m_browser;
    oauth::PendingReturn m_pending;
    QTimer m_timer;
    std::chrono::milliseconds m_limit = timeLimit;
    bool m_waiting = false;
};

} // namespace quillmere
