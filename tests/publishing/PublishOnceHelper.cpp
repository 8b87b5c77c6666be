// A helper program for the publishing fault tests: opens the workspace in the folder it is given
// and publishes one draft through SocialPublisher, or one X article through its article
// publisher, as the program would, so the test can end the
// process at any moment of the publish. Hosts are mapped through QUILLMERE_ENDPOINTS; the test's
// authorities are read from the PEM file named on the command line. Arguments: folder, draft id,
// authority PEM, Instagram or TikTok image address (or ""), subreddit (or ""). A TikTok draft is
// reviewed with the fault tests' TikTok choices.

#include "FaultTestAccounts.h"

#include "publishing/SocialPublisher.h"
#include "support/TestSupport.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QSslCertificate>

#include <cstdio>

using namespace quillmere;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 6) {
        std::fputs("usage: publish_once_helper FOLDER DRAFT AUTHORITY_PEM IMAGE_URL SUBREDDIT\n", stderr);
        return 2;
    }
    Workspace workspace(arguments[1]);
    HttpClient client(ServiceEndpoints::fromEnvironment());
    client.trustAlso(QSslCertificate::fromPath(arguments[3]));
    publishing::SocialPublisher publisher(workspace, SocialTransport(client),
                                          [](SocialPlatform platform) -> QCoro::Task<ManagedSocialAccount> {
                                              co_return test::faultTestAccount(platform);
                                          });
    SocialPublishOptions options;
    options.imageURL = arguments[4];
    options.subreddit = arguments[5];
    try {
        if (const WorkspaceRecord* article = lookup::find(workspace.records(), RecordKind::article, arguments[2])) {
            const publishing::XArticlePublishPlan plan(*article, test::faultTestAccount(SocialPlatform::x));
            publishing::XArticlePublisher articles = publisher.articlePublisher();
            test::await(articles.publish(plan, false), 60000);
            return 0;
        }
        const WorkspaceRecord* draft = lookup::find(workspace.records(), RecordKind::draft, arguments[2]);
        if (!draft)
            throw WorkspaceError(QStringLiteral("The draft is missing."));
        if (draft->platform() == SocialPlatform::tiktok)
            options.tiktok = test::faultTikTokChoices(draft->body().trimmed());
        const SocialPublishPlan plan = test::await(publisher.review(*draft, options), 60000);
        test::await(publisher.publish(plan, false, false), 60000);
    } catch (const std::exception& error) {
        std::fputs((errorDescription(error) + QLatin1Char('\n')).toUtf8().constData(), stderr);
        return 1;
    }
    return 0;
}
