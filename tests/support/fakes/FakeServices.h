#pragma once
// The program's shared services with fakes underneath: an in-memory keyring, no notification
// service, a job clock that moves only when the test advances it, preferences in a temporary file
// of their own and an HTTP client that sends the hosts of `endpoints` to the test's loopback
// servers. By default the only hosts sent anywhere are those of the public research services,
// which need no key: a window a test shows searches them as soon as its Research page appears, so
// they go to a closed port on this computer and nothing leaves it. The local model server's address
// goes there too, so no model a developer runs answers a test. Child processes are real, and so is the wall clock unless the test
// hands in one (a FakeWallClock) to stand at a moment of its choosing. The browser only records the
// addresses it is asked to open (a RecordingBrowser, reached through services().browser()), and the
// daily backup's helper is a MemoryLaunchAgent.

#include "app/AppServices.h"
#include "platform/http/ServiceEndpoints.h"
#include "support/fakes/FakeJobClock.h"
#include "support/fakes/MemoryLaunchAgent.h"
#include "support/fakes/MemoryNotifications.h"
#include "support/fakes/MemorySecretStore.h"
#include "support/fakes/RecordingBrowser.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <stdexcept>

namespace quillmere::test {

inline ServiceEndpoints closedResearchServices()
{
    using Service = ServiceEndpoints::Service;
    QJsonObject hosts;
    for (const Service service : {Service::hackerNewsSearch, Service::githubApi, Service::apifyApi, Service::localModel, Service::newsSearch})
        hosts.insert(ServiceEndpoints::base(service).host(), QStringLiteral("http://127.0.0.1:1"));
    return ServiceEndpoints::fromJson(QJsonDocument(QJsonObject{{QStringLiteral("hosts"), hosts}}).toJson());
}

inline std::unique_ptr<AppServices> fakeServices(std::shared_ptr<JobClock> clock = std::make_shared<FakeJobClock>(),
                                                 ServiceEndpoints endpoints = closedResearchServices(),
                                                 std::shared_ptr<const WallClock> wallClock = nullptr)
{
    AppServices::Platform platform;
    platform.secrets = std::make_unique<MemorySecretStore>();
    platform.clock = std::move(clock);
    platform.wallClock = std::move(wallClock);
    platform.http = std::make_unique<HttpClient>(std::move(endpoints));
    platform.processes = std::make_unique<LinuxProcessRunner>();
    platform.preferences = Preferences::temporary();
    platform.browser = std::make_unique<RecordingBrowser>();
    platform.launchAgent = std::make_unique<MemoryLaunchAgent>();
    // Never fall back to the user's own preferences.
    if (!platform.preferences)
        throw std::runtime_error("No temporary folder for the test's preferences.");
    return std::make_unique<AppServices>(std::move(platform));
}

} // namespace quillmere::test
