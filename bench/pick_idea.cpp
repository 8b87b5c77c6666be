// Picking an oversized stored idea for LinkedIn and X through the agent server, with a writing back
// end that answers at once. Agents can no longer store an idea this long, but an older file or
// another writer can, so each text (300,000 characters of one shape) is written into the file by
// hand. The reference is one JSON round trip of the same text, as the store reads and writes it:
// storing two drafts and answering with all three records passes over the text a few dozen times,
// while starting over at every character cost tens of thousands of round trips.

#include "BenchReport.h"
#include "BenchWorkspaces.h"
#include "agents/AgentServer.h"
#include "agents/AgentToolCall.h"
#include "workspace/Workspace.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <vector>

using namespace quillmere;

namespace {

QString repeated(const QString& piece)
{
    QString text;
    while (text.size() < 300'000)
        text += piece;
    return text;
}

// The shapes of text that once made picking start over at every character.
QString oversizedText(int shape)
{
    switch (shape) {
    case 0:
        return repeated(QStringLiteral("Harbour notes (see example.com/a_b) and a@b.co, 1,234.5 boats; "));
    case 1:
        return QString(300'000, u'%') + QStringLiteral("@a");
    case 2:
        return QStringLiteral("a@") + repeated(QStringLiteral("b."));
    default:
        return repeated(QStringLiteral("Harbour **notes**\n\n- [link](https://a.co/x) `code`\n> quote\n"));
    }
}

WritingModel instantModel()
{
    WritingModel model;
    model.provider = QStringLiteral("openai");
    model.name = QStringLiteral("bench");
    model.object = [](QString, QJsonObject, CancellationToken) -> QCoro::Task<QJsonObject> {
        co_return QJsonObject{{QStringLiteral("text"), QStringLiteral("Small boats, small harbour.")}};
    };
    return model;
}

// A new open idea whose text another connection then replaces with `text`; its ID.
QString storedIdea(Workspace& workspace, sqlite3* other, const QString& text)
{
    WorkspaceRecord idea = WorkspaceRecord::newRecord(QStringLiteral("idea"), workspace.projectID(), workspace.now());
    idea.setText(QStringLiteral("topic"), QStringLiteral("Topic"));
    idea.setText(QStringLiteral("text"), QStringLiteral("Short for now"));
    const QString id = workspace.save(idea).id();
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(other, "UPDATE records SET payload = json_set(payload, '$.text', ?1) WHERE id = ?2", -1, &update, nullptr);
    const QByteArray textBytes = text.toUtf8();
    const QByteArray idBytes = id.toUtf8();
    sqlite3_bind_text(update, 1, textBytes.constData(), int(textBytes.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(update, 2, idBytes.constData(), int(idBytes.size()), SQLITE_TRANSIENT);
    const bool written = sqlite3_step(update) == SQLITE_DONE && sqlite3_changes(other) == 1;
    sqlite3_finalize(update);
    if (!written)
        qFatal("the oversized idea could not be written");
    return id;
}

QJsonObject pickMessage(const QString& ideaID)
{
    const QJsonObject arguments{{QStringLiteral("idea_id"), ideaID},
                                {QStringLiteral("platforms"), QJsonArray{QStringLiteral("linkedin"), QStringLiteral("x")}}};
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), 1},
            {QStringLiteral("method"), QStringLiteral("tools/call")},
            {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), QStringLiteral("pick_idea")}, {QStringLiteral("arguments"), arguments}}}};
}

void pickOversizedIdea(benchmark::State& state)
{
    const QString text = oversizedText(int(state.range(0)));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("ws"));
    Workspace workspace(path);
    workspace.set(QStringLiteral("mcpEnabled"), true);
    agents::AgentServerSetup setup;
    setup.writingModel = instantModel();
    agents::AgentServer server(workspace, setup);
    sqlite3* other = nullptr;
    sqlite3_open(QFile::encodeName(QDir(path).filePath(QStringLiteral("workspace.sqlite"))).constData(), &other);

    std::vector<double> picks, passes;
    for (auto _ : state) {
        const QString id = storedIdea(workspace, other, text);

        qint64 start = bench::monotonicNanoseconds();
        const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson(QJsonDocument::Compact);
        const qsizetype signs = QJsonDocument::fromJson(json).object().value(QStringLiteral("text")).toString().count(u'@');
        passes.push_back(double(bench::monotonicNanoseconds() - start) / 1e6);
        benchmark::DoNotOptimize(signs);

        start = bench::monotonicNanoseconds();
        const std::optional<QJsonObject> answer = QCoro::waitFor(server.handle(pickMessage(id)));
        const qint64 picked = bench::monotonicNanoseconds() - start;
        const QJsonObject result = answer.value_or(QJsonObject()).value(QStringLiteral("result")).toObject();
        if (result.value(QStringLiteral("isError")).toBool()
            || result.value(QStringLiteral("structuredContent")).toObject().value(QStringLiteral("versions")).toArray().size() != 2)
            state.SkipWithError("pick_idea failed");
        state.SetIterationTime(double(picked) / 1e9);
        picks.push_back(double(picked) / 1e6);
    }
    sqlite3_close(other);

    bench::Figure figure;
    figure.value = bench::median(picks);
    figure.reference = "one JSON round trip of the text";
    figure.referenceValue = bench::median(passes);
    figure.targetRatio = 1000.0;
    bench::report(state, figure);
}
// 0: prose with links, 1: percent signs before @a, 2: dot-ended labels after @, 3: markdown.
BENCHMARK(pickOversizedIdea)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) { return bench::runCoreBenchmarks(argc, argv); }
