/*
 * Runs one browser sign-in on the app's own scheme. wait() opens the browser and suspends on the
 * pending return; deliver() ends it with an address that classify() finds to be this attempt's
 * own, while refuse(), cancel(), the timer and the destructor end it with an error. The first
 * outcome stands.
 */
#include "accounts/oauth/SignInAttempt.h"

#include "accounts/oauth/ReturnAddress.h"
#include "accounts/oauth/SignInValues.h"
#include "platform/browser/Browser.h"
#include "workspace/WorkspaceError.h"

namespace quillmere {

SignInAttempt::SignInAttempt(SocialPlatform platform, QString state, Browser& browser, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_state(std::move(state))
    , m_browser(browser)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SignInAttempt::cancel);
}

SignInAttempt::~SignInAttempt()
{
    cancel();
}

QCoro::Task<QString> SignInAttempt::wait(QUrl address)
{
    if (m_waiting)
        throw WorkspaceError(QStringLiteral("Finish the current sign-in first."));
    m_waiting = true;
    // An attempt cancelled before it began ends at once, without a browser.
    if (!m_pending.isResolved()) {
        if (!m_browser.open(address)) {
            // The failure is stored, not thrown here; the co_await below finds it resolved and
            // rethrows it without suspending.
            m_pending.fail(std::make_exception_ptr(WorkspaceError(QStringLiteral("Couldn’t open browser sign-in."))));
        } else {
            m_timer.start(m_limit);
        }
    }
    // The pending state outlives this object, so nothing here touches it after resuming.
    const QString returned = co_await m_pending.wait();
    co_return returned;
}

SignInAttempt::Return SignInAttempt::classify(const QString& address) const
{
    const auto parts = oauth::splitAddress(address);
    if (!parts || !parts->hasAuthority || parts->scheme.compare(QLatin1String("quillmere"), Qt::CaseInsensitive) != 0
        || parts->host.compare(QLatin1String("oauth"), Qt::CaseInsensitive) != 0
        || parts->path != QLatin1Char('/') + rawValue(m_platform))
        return Return::unrelated;
    // The own return is written exactly so: no user, password or port beside the host.
    if (parts->scheme == QLatin1String("quillmere") && parts->host == QLatin1String("oauth") && !parts->hasUserInfo
        && !parts->port && oauth::carriesOnlyState(*parts, m_state))
        return Return::own;
    const auto items = parts->query ? oauth::queryItems(*parts->query) : std::nullopt;
    if (!items || oauth::valuesNamed(*items, u"state").isEmpty())
        return Return::unreadable;
    return Return::another;
}

bool SignInAttempt::deliver(const QString& address)
{
    // A refused address leaves the timer and the wait running, so the right one can still arrive.
    if (!isWaiting() || classify(address) != Return::own)
        return false;
    m_timer.stop();
    return m_pending.resolve(address);
}

void SignInAttempt::refuse(const QString& sentence)
{
    if (!isWaiting())
        return;
    m_timer.stop();
    m_pending.fail(std::make_exception_ptr(WorkspaceError(sentence)));
}

// May run repeatedly: once an outcome is stored, fail() changes nothing, so destruction after a
// delivered return keeps the address.
void SignInAttempt::cancel()
{
    m_timer.stop();
    m_pending.fail(std::make_exception_ptr(SignInCancelled()));
}

} // namespace quillmere
