#pragma once
// The user's own preferences on this computer, shared by every workspace: typed keys over QSettings
// (organisation "Dunmarrow", application "Quillmere"). Each key has one stored name and one default,
// written here once; the stored names and value types never change, since existing preference
// files rely on them. Tests use a temporary instance backed by a file of its own.

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class QSettings;
class QTemporaryDir;

namespace quillmere {

class Preferences final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Preferences)
public:
    enum class Key {
        studioChatAgent,          // "studioChatAgent": text, the chat agent's raw name
        agentGuideInvitationSeen, // "quillmereAgentGuideInvitationSeen": bool
        completedWriting,         // "quillmere.community.completedWriting": int
        supportActions,           // "quillmere.community.supportActions": text, comma-separated
        supportOptedOut,          // "quillmere.community.supportOptedOut": bool
        supportPresentedAt,       // "quillmere.community.supportPresentedAt": double, Unix seconds
        appStoreReviewRequested,  // "quillmere.community.appStoreReviewRequested": bool
        draftSort,                // "quillmere.mac.draftSort": text, the drafts browser's sort order
        onDeviceModel,            // "quillmere.ondevice.model": text, the local model's name; empty for the first listed
    };
    Q_ENUM(Key)

    // The name the key is stored under, and the value it reads as when nothing is stored.
    static QString name(Key key);
    static QVariant defaultValue(Key key);

    // The user's preferences.
    explicit Preferences(QObject* parent = nullptr);
    // Preferences in the given INI file (tests, tools).
    explicit Preferences(const QString& file, QObject* parent = nullptr);
    ~Preferences() override;

    // A fresh instance in a private temporary folder, removed with it.
    static std::unique_ptr<Preferences> temporary();

    QVariant get(Key key) const;
    // Stores the value; `changed` fires only when the stored value differs.
    void set(Key key, const QVariant& value);
    void remove(Key key);
    bool contains(Key key) const;
    // Writes pending changes to disk and reads changes made by others.
    void sync();
    QString fileName() const;

Q_SIGNALS:
    void changed(quillmere::Preferences::Key key);

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace quillmere
