/*
 * Wraps the session pointer in a callable that asks it anew at each call, or yields nothing when
 * null.
 */
#include "accounts/XReadToken.h"

#include "accounts/AccountSession.h"

namespace quillmere::accounts {

social::XReadToken keyringXReadToken(AccountSession* session)
{
    return [session]() -> QCoro::Task<std::optional<QString>> {
        if (!session)
            co_return std::nullopt;
        co_return co_await session->xReadToken();
    };
}

} // namespace quillmere::accounts
