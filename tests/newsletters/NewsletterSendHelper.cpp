// A helper program for the newsletter send tests: opens the workspace in the folder it is given
// and sends one newsletter through a send review and its commit, as the program would, so the test
// can end the process at any moment of the send. Hosts are mapped through QUILLMERE_ENDPOINTS; the
// test's authority is read from the PEM file named on the command line. The sign-in is a test
// cookie kept in memory. Arguments: folder, newsletter id, authority PEM.

#include "newsletters/NewsletterSession.h"
#include "newsletters/NewsletterStatus.h"
#include "newsletters/Substack.h"
#include "platform/http/HttpClient.h"
#include "platform/http/ServiceEndpoints.h"
#include "platform/jobs/KeyGate.h"
#include "support/TestSupport.h"
#include "support/fakes/MemorySecretStore.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QSslCertificate>

#include <cstdio>

using namespace quillmere;
using namespace quillmere::newsletters;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 4) {
        std::fputs("usage: newsletter_send_helper FOLDER NEWSLETTER AUTHORITY_PEM\n", stderr);
        return 2;
    }
    Workspace workspace(arguments[1]);
    HttpClient http(ServiceEndpoints::fromEnvironment());
    http.trustAlso(QSslCertificate::fromPath(arguments[3]));
    const auto clock = std::make_shared<SteadyJobClock>();
    MemorySecretStore secrets;
    SubstackSession session(http, secrets, clock, KeyGate(clock), [&workspace] { return workspace.now(); },
                            std::make_unique<MemorySubstackCookies>());
    NewsletterStatus status;
    try {
        const QList<SubstackCookie> cookies{{"substack.sid", "s3cret", ".substack.com", "/", std::nullopt}};
        test::await(session.signedIn(cookies));
        const Substack substack(workspace, status, session);
        const SubstackReview review = test::await(substack.prepare(arguments[2], std::nullopt), 60000);
        test::await(substack.commit(review), 60000);
    } catch (const std::exception& error) {
        std::fputs((errorDescription(error) + QLatin1Char('\n')).toUtf8().constData(), stderr);
        return 1;
    }
    return 0;
}
