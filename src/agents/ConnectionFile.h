#pragma once
// The project connection file: merges a "quillmere" server entry that starts this program with
// --mcp into a folder's .mcp.json, so an agent session started in that folder reaches the
// writer's workspace. Every other key and server passes through; a different "quillmere" entry is
// replaced only when the caller confirms. The file is written atomically, or not at all.

#include <QJsonObject>
#include <QString>

#include <functional>

namespace quillmere::agents::connection_file {

enum class Outcome { saved, alreadyConnected, cancelled };

// {"type": "stdio", "command": <command>, "args": ["--mcp"]}
QJsonObject entry(const QString& command);

// Writes the entry into `folder`/.mcp.json. `confirmReplace` is asked only when a different
// "quillmere" entry exists. Throws quillmere::Error with one sentence; the file is then unchanged.
Outcome save(const QString& folder, const QString& command, const std::function<bool()>& confirmReplace);

// The notice for a finished save, empty for a cancelled one.
QString notice(Outcome outcome);

} // namespace quillmere::agents::connection_file
