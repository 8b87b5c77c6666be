#pragma once
// The token the X post lookup reads with, taken from the desktop keyring: the saved X bearer
// token, else the connected X account's.

#include "social/x/XPostLookup.h"

namespace quillmere {
class SecretStore;
}

namespace quillmere::accounts {

// Without a keyring there is neither token.
social::XReadToken keyringXReadToken(SecretStore* keyring);

} // namespace quillmere::accounts
