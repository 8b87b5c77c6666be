#pragma once
// Instagram media hosting on the writer's R2 bucket as publishing uses it: the client over the
// connection the writer saved on the Instagram media hosting settings (location and key pair read
// afresh from the keyring item at every call, never kept), and the workspace's record of each
// object put there. Every place that builds a publisher takes its R2 access from savedR2().

#include "base/WallClock.h"
#include "publishing/r2/R2Client.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

class HttpClient;
class SecretStore;
class Workspace;

// The R2 client for Instagram media, or none while no connection is saved; throws WorkspaceError
// with the keyring's or the saved item's sentence when the connection cannot be read.
using R2Access = std::function<QCoro::Task<std::optional<R2Client>>()>;

// Reads the saved connection from `keyring` at each call and hands out a client over `http`.
// Both must outlive the access.
R2Access savedR2(SecretStore& keyring, HttpClient& http, std::shared_ptr<const WallClock> clock = systemWallClock());

// Whether an "r2-object" record stands for an object in this bucket (a record without a
// jurisdiction is in the default one).
bool isR2ObjectOf(const WorkspaceRecord& record, const R2Configuration& config);

// Records an uploaded object as the workspace's "r2-object" record of that bucket and key, made
// or updated in one transaction.
void saveR2Media(Workspace& workspace, const R2Client::Media& media, const R2Configuration& config);

} // namespace quillmere
