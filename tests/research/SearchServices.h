#pragma once
// The outside services research searches, as one TLS fake on 127.0.0.1 with a certificate for
// each real host name, a real HttpClient that sends those hosts there, and a keyring in memory.

#include "platform/http/HttpClient.h"
#include "support/FakeHttpServer.h"
#include "support/TestSupport.h"
#include "support/fakes/MemorySecretStore.h"

namespace quillmere::test {

struct SearchServices {
    static QStringList hosts()
    {
        using Service = ServiceEndpoints::Service;
        QStringList names;
        for (const Service service :
             {Service::hackerNewsSearch, Service::githubApi, Service::apifyApi, Service::newsSearch, Service::xApi})
            names.append(ServiceEndpoints::base(service).host());
        return names;
    }

    TempFolder folder;
    FakeHttpServer server{{.tls = true, .names = hosts()}};
    HttpClient client{ServiceEndpoints::fromFile(server.writeEndpointsFile(folder.path(), hosts()))};
    MemorySecretStore secrets;

    SearchServices() { client.trustAlso(server.authority()); }
};

} // namespace quillmere::test
