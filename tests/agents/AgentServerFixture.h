#pragma once
// A real workspace with agent access on and an agent server over it, called in-process: requests
// go through the same dispatcher the program uses, and tool answers come back split into their
// structured content, error flag and text.

#include "agents/AgentServer.h"
#include "support/WorkspaceFixture.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace quillmere::test {

struct ToolAnswer {
    QJsonObject content;
    bool isError = false;
    QString text;
};

class AgentServerFixture : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        workspace->set(QStringLiteral("mcpEnabled"), true);
    }

    agents::AgentServer& server()
    {
        if (!m_server)
            m_server = std::make_unique<agents::AgentServer>(*workspace, setup);
        return *m_server;
    }
    // Starts the next call with a server in another mode.
    void restart(agents::AgentServerSetup next)
    {
        setup = std::move(next);
        m_server.reset();
    }

    std::optional<QJsonObject> request(const QJsonObject& message) { return await(server().handle(message)); }

    ToolAnswer call(const QString& name, const QJsonObject& arguments = {})
    {
        const std::optional<QJsonObject> response = request(
            {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), 1},
             {QStringLiteral("method"), QStringLiteral("tools/call")},
             {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}}}});
        const QJsonObject result = response.value_or(QJsonObject()).value(QStringLiteral("result")).toObject();
        ToolAnswer answer;
        answer.isError = result.value(QStringLiteral("isError")).toBool();
        answer.content = result.value(QStringLiteral("structuredContent")).toObject();
        answer.text = result.value(QStringLiteral("content")).toArray().first().toObject().value(QStringLiteral("text")).toString();
        return answer;
    }
    // The sentence a call fails with; empty when it succeeds.
    QString refusal(const QString& name, const QJsonObject& arguments = {})
    {
        const ToolAnswer answer = call(name, arguments);
        return answer.isError ? answer.text : QString();
    }
    // The structured answer of a call that must succeed.
    QJsonObject ok(const QString& name, const QJsonObject& arguments = {})
    {
        const ToolAnswer answer = call(name, arguments);
        EXPECT_FALSE(answer.isError) << name.toStdString() << ": " << answer.text.toStdString();
        // Every answer carries what the tool's declared output schema requires, with its types.
        if (const agents::AgentToolEntry* tool = agents::AgentToolRegistry::instance().find(name)) {
            const QJsonObject schema = agents::toolDescription(*tool).value(QStringLiteral("outputSchema")).toObject();
            const QJsonObject properties = schema.value(QStringLiteral("properties")).toObject();
            for (const QJsonValue& key : schema.value(QStringLiteral("required")).toArray()) {
                const QString type = properties.value(key.toString()).toObject().value(QStringLiteral("type")).toString();
                const QJsonValue value = answer.content.value(key.toString());
                const bool typed = (type == QLatin1String("array") && value.isArray())
                    || (type == QLatin1String("object") && value.isObject()) || (type == QLatin1String("string") && value.isString())
                    || (type == QLatin1String("boolean") && value.isBool());
                EXPECT_TRUE(typed) << name.toStdString() << " answers " << key.toString().toStdString() << " as " << type.toStdString();
            }
        }
        return answer.content;
    }

    // A second project, for the project rule and the chat lock.
    QString otherProject()
    {
        const WorkspaceRecord project = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Other")}});
        return project.id();
    }
    // A record of the kind in the given project.
    WorkspaceRecord addIn(const QString& project, const QString& kind, QJsonObject fields)
    {
        WorkspaceRecord record = WorkspaceRecord::newRecord(kind, project, QDateTime::currentDateTimeUtc());
        for (auto it = fields.begin(); it != fields.end(); ++it)
            record.fields.insert(it.key(), it.value());
        return workspace->save(record);
    }

    agents::AgentServerSetup setup;

private:
    std::unique_ptr<agents::AgentServer> m_server;
};

} // namespace quillmere::test
