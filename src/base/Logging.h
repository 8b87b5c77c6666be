#pragma once
// The logging categories, one per layer and feature, so that a person can turn on the messages of
// one part (QT_LOGGING_RULES="quillmere.publishing.debug=true"). Background work logs the failures
// it does not show; no secret, token, signed address or request body is ever logged.

#include <QLoggingCategory>

namespace quillmere {

Q_DECLARE_LOGGING_CATEGORY(logBase)
Q_DECLARE_LOGGING_CATEGORY(logModel)
Q_DECLARE_LOGGING_CATEGORY(logPlatformCloud)
Q_DECLARE_LOGGING_CATEGORY(logPlatformHttp)
Q_DECLARE_LOGGING_CATEGORY(logPlatformInstance)
Q_DECLARE_LOGGING_CATEGORY(logPlatformNotifications)
Q_DECLARE_LOGGING_CATEGORY(logPlatformPreferences)
Q_DECLARE_LOGGING_CATEGORY(logPlatformProcess)
Q_DECLARE_LOGGING_CATEGORY(logPlatformSecrets)
Q_DECLARE_LOGGING_CATEGORY(logStore)
Q_DECLARE_LOGGING_CATEGORY(logAccounts)
Q_DECLARE_LOGGING_CATEGORY(logAgents)
Q_DECLARE_LOGGING_CATEGORY(logAudience)
Q_DECLARE_LOGGING_CATEGORY(logBackup)
Q_DECLARE_LOGGING_CATEGORY(logCompanion)
Q_DECLARE_LOGGING_CATEGORY(logEditors)
Q_DECLARE_LOGGING_CATEGORY(logIdeas)
Q_DECLARE_LOGGING_CATEGORY(logLibrary)
Q_DECLARE_LOGGING_CATEGORY(logMedia)
Q_DECLARE_LOGGING_CATEGORY(logNewsletters)
Q_DECLARE_LOGGING_CATEGORY(logPublishing)
Q_DECLARE_LOGGING_CATEGORY(logResearch)
Q_DECLARE_LOGGING_CATEGORY(logScheduling)
Q_DECLARE_LOGGING_CATEGORY(logSettings)
Q_DECLARE_LOGGING_CATEGORY(logWriting)
Q_DECLARE_LOGGING_CATEGORY(logDesign)
Q_DECLARE_LOGGING_CATEGORY(logApp)
Q_DECLARE_LOGGING_CATEGORY(logUi)

} // namespace quillmere
