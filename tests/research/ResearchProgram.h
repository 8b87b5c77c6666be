#pragma once
// The built program as a coding agent starts it (--mcp) over a test workspace: each call is one
// tools/call line on its standard input, and its answers come back in order. The program may be
// given an endpoints file, no keyring at all, a keyring of its own, and further variables.

#include "support/PrivateKeyring.h"
#include "support/WorkspaceFixture.h"

#include "base/Json.h"
#include "platform/http/ServiceEndpoints.h"

#include <QFile>
#include <QJsonArray>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

namespace quillmere::test {

struct ToolAnswer {
    bool isError = false;
    QString text;
    QJsonObject content;
};

class ResearchProgram : public WorkspaceFixture {
protected:
    // Runs the program over the workspace with one tools/call line per call; its answers, in order.
    QList<ToolAnswer> serve(const QList<QPair<QString, QJsonObject>>& calls)
    {
        QByteArray input;
        int id = 0;
        for (const auto& [name, arguments] : calls)
            input += json::write(QJsonObject{{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "tools/call"},
                                             {"params", QJsonObject{{"name", name}, {"arguments", arguments}}}})
                + '\n';
        QFile requests(folder.file(QStringLiteral("requests.jsonl")));
        if (!requests.open(QIODevice::WriteOnly) || requests.write(input) != input.size())
            return {};
        requests.close();

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), folder.path());
        // A server that reaches no keyring finds no key, whatever other tests keep in the run's one.
        if (withoutKeyring)
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + folder.file("no-bus"));
        else if (keyring)
            keyring->apply(env);
        if (!endpoints.isEmpty())
            env.insert(QStringLiteral("QUILLMERE_ENDPOINTS"), endpoints);
        for (auto it = variables.cbegin(); it != variables.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        process.setStandardInputFile(requests.fileName());
        process.start(programPath(), {QStringLiteral("--mcp")});
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "the server did not finish";
            return {};
        }
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        QList<ToolAnswer> answers;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject result = json::parseObject(line).value_or(QJsonObject()).value("result").toObject();
            answers << ToolAnswer{result.value("isError").toBool(),
                                  result.value("content").toArray().first().toObject().value("text").toString(),
                                  result.value("structuredContent").toObject()};
        }
        return answers;
    }

    bool withoutKeyring = false;
    // A keyring of the test's own for the program, when set (and withoutKeyring is not).
    const PrivateKeyring* keyring = nullptr;
    // An endpoints file for the program, when set.
    QString endpoints;
    // More environment variables for the program.
    QMap<QString, QString> variables;

    // Sends every research service to a closed port on this computer, so that whatever the shared
    // keyring holds, each search fails without anything leaving it.
    void closeResearchServices()
    {
        using Service = ServiceEndpoints::Service;
        QJsonObject hosts;
        for (const Service service : {Service::hackerNewsSearch, Service::githubApi, Service::apifyApi,
                                      Service::newsSearch, Service::xApi})
            hosts.insert(ServiceEndpoints::base(service).host(), QStringLiteral("http://127.0.0.1:1"));
        endpoints = folder.file(QStringLiteral("endpoints.json"));
        QFile file(endpoints);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json::write(QJsonObject{{"hosts", hosts}}));
    }
};

} // namespace quillmere::test
