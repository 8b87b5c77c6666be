#pragma once
// The token the X post lookup reads with: the saved X bearer token, else the connected X
// account's, refreshed through the account session when it is about to run out.

#include "social/x/XPostLookup.h"

namespace quillmere::accounts {

class AccountSession;

// Without a session (no keyring answers) there is neither token. The session must outlive the
// returned function.
social::XReadToken keyringXReadToken(AccountSession* session);

} // namespace quillmere::accounts
