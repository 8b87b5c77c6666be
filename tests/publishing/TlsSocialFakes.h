#pragma once
// The X API, LinkedIn's API and LinkedIn's web site as TLS fakes on 127.0.0.1, each with a
// certificate for its real host name, and a real HttpClient that trusts their test authorities
// and sends the real addresses there: the publishing tests' wire to the platforms.

#include "platform/http/HttpClient.h"
#include "social/SocialTransport.h"
#include "support/fakes/FakeLinkedInService.h"
#include "support/fakes/FakeXService.h"

namespace quillmere::test {

struct TlsSocialFakes {
    FakeXService x{true};
    FakeLinkedInService linkedIn{true};
    FakeLinkedInWebsite linkedInSite{true};
    HttpClient client{FakeSocialService::endpointsOf({&x, &linkedIn, &linkedInSite})};

    TlsSocialFakes() { client.trustAlso(x.authority() + linkedIn.authority() + linkedInSite.authority()); }
    SocialTransport transport() { return SocialTransport(client); }
};

} // namespace quillmere::test
