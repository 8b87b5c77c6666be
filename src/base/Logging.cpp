#include "base/Logging.h"

namespace quillmere {

// Debug messages are off unless asked for; warnings and worse are on.
Q_LOGGING_CATEGORY(logBase, "quillmere.base", QtInfoMsg)
Q_LOGGING_CATEGORY(logModel, "quillmere.model", QtInfoMsg)
Q_LOGGING_CATEGORY(logPlatformCloud, "quillmere.platform.cloud", QtInfoMsg)
Q_LOGGING_CATEGORY(logPlatformHttp, "quillmere.platform.http", QtInfoMsg)
Q_LOGGING_CATEGORY(logPlatformInstance, "quillmere.platform.instance", QtInfoMsg)
Q_LOGGING_CATEGORY(logPlatformNotifications, "quillmere.platform.notifications", QtInfoMsg)
Q_LOGGING_CATEGORY(logPlatformPreferences, "quillmere.platform.preferences", QtInfoMsg)
Q_LOGGING_CATEGORY(logPlatformProcess, "quillmere.platform.process", QtInfoMsg)
Q_LOGGING_CATEGORY(logPlatformSecrets, "quillmere.platform.secrets", QtInfoMsg)
Q_LOGGING_CATEGORY(logStore, "quillmere.store", QtInfoMsg)
Q_LOGGING_CATEGORY(logAccounts, "quillmere.accounts", QtInfoMsg)
Q_LOGGING_CATEGORY(logAgents, "quillmere.agents", QtInfoMsg)
Q_LOGGING_CATEGORY(logAudience, "quillmere.audience", QtInfoMsg)
Q_LOGGING_CATEGORY(logBackup, "quillmere.backup", QtInfoMsg)
Q_LOGGING_CATEGORY(logCompanion, "quillmere.companion", QtInfoMsg)
Q_LOGGING_CATEGORY(logEditors, "quillmere.editors", QtInfoMsg)
Q_LOGGING_CATEGORY(logIdeas, "quillmere.ideas", QtInfoMsg)
Q_LOGGING_CATEGORY(logLibrary, "quillmere.library", QtInfoMsg)
Q_LOGGING_CATEGORY(logMedia, "quillmere.media", QtInfoMsg)
Q_LOGGING_CATEGORY(logNewsletters, "quillmere.newsletters", QtInfoMsg)
Q_LOGGING_CATEGORY(logPublishing, "quillmere.publishing", QtInfoMsg)
Q_LOGGING_CATEGORY(logResearch, "quillmere.research", QtInfoMsg)
Q_LOGGING_CATEGORY(logScheduling, "quillmere.scheduling", QtInfoMsg)
Q_LOGGING_CATEGORY(logSettings, "quillmere.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(logWriting, "quillmere.writing", QtInfoMsg)
Q_LOGGING_CATEGORY(logDesign, "quillmere.design", QtInfoMsg)
Q_LOGGING_CATEGORY(logApp, "quillmere.app", QtInfoMsg)
Q_LOGGING_CATEGORY(logUi, "quillmere.ui", QtInfoMsg)

} // namespace quillmere
