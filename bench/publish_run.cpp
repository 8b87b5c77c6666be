// The publish run's own work for a 25-post X thread (re-reading the draft, preparing the plan again,
// the lock, the publication record and a record write after every confirmed post) against an
// instant local X fake over TLS, beside the 25 bare HttpClient requests that the same posts cost
// on their own, to the same fake in the same run. Target: within 1.5 times the bare requests.

#include "BenchReport.h"
#include "BenchWorkspaces.h"
#include "publishing/SocialPublisher.h"
#include "support/FakePublishSteps.h"
#include "support/TestSupport.h"
#include "workspace/Workspace.h"

#include <QJsonDocument>
#include <QTemporaryDir>

using namespace quillmere;

namespace {

constexpr int postCount = 25;

QString threadText()
{
    QStringList posts;
    for (int i = 1; i <= postCount; ++i)
        posts << QStringLiteral("Post %1: the harbour at dawn, the fog lifting off the water.").arg(i);
    return posts.join(QStringLiteral("\n\n"));
}

void publishTwentyFivePostThread(benchmark::State& state)
{
    test::FakeHttpServer x({.tls = true, .names = {QStringLiteral("api.x.com")}});
    test::fakeXPostsAnswer(x);
    HttpClient client(ServiceEndpoints::fromJson(QStringLiteral(R"({"hosts": {"api.x.com": "%1"}})").arg(x.target()).toUtf8()));
    client.trustAlso(x.authority());
    QTemporaryDir folder;
    Workspace workspace(folder.path());
    const QString project = workspace.projects().first().id();
    ManagedSocialAccount account;
    account.session.accessToken = QStringLiteral("x-token");
    account.id = QStringLiteral("acct-1");
    account.name = QStringLiteral("Ada Quill");
    publishing::SocialPublisher publisher(workspace, SocialTransport(client),
                                          [&](SocialPlatform) -> QCoro::Task<ManagedSocialAccount> { co_return ManagedSocialAccount(account); });
    // The program's own X step, over the same client as the bare requests.
    const QString text = threadText();

    std::vector<double> runTimes;
    std::vector<double> bareTimes;
    for (auto _ : state) {
        WorkspaceRecord draft = WorkspaceRecord::newRecord(QStringLiteral("draft"), project, workspace.now());
        draft.setText(QStringLiteral("title"), QStringLiteral("Harbour"));
        draft.setText(QStringLiteral("content"), text);
        draft.setText(QStringLiteral("platform"), QStringLiteral("x"));
        draft.setText(QStringLiteral("format"), QStringLiteral("thread"));
        draft = workspace.put(draft);
        const SocialPublishPlan plan = test::await(publisher.review(draft, {}));

        qint64 started = bench::monotonicNanoseconds();
        const WorkspaceRecord receipt = test::await(publisher.publish(plan, false, false));
        const double run = double(bench::monotonicNanoseconds() - started) / 1e6;
        if (receipt[QStringLiteral("status")] != QLatin1String("published"))
            state.SkipWithError("the thread did not go out");

        started = bench::monotonicNanoseconds();
        for (const QString& post : plan.posts) {
            HttpRequest request;
            request.method = "POST";
            request.url = QUrl(QStringLiteral("https://api.x.com/2/tweets"));
            request.headers = {{"Authorization", "Bearer x-token"}, {"Content-Type", "application/json"}};
            request.body = QJsonDocument(QJsonObject{{QStringLiteral("text"), post}}).toJson(QJsonDocument::Compact);
            test::await(client.send(std::move(request)));
        }
        const double bare = double(bench::monotonicNanoseconds() - started) / 1e6;
        runTimes.push_back(run);
        bareTimes.push_back(bare);
        state.SetIterationTime((run + bare) / 1000.0);
    }
    bench::Figure figure = bench::beside("time", bench::median(runTimes), "25 bare HttpClient requests", bench::median(bareTimes));
    figure.targetRatio = 1.5;
    bench::report(state, figure);
}
BENCHMARK(publishTwentyFivePostThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) { return bench::runCoreBenchmarks(argc, argv); }
