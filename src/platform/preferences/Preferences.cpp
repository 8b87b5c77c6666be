/*
 * Each key resolves through one switch to its stored name and default, and reads, writes and
 * removals go to QSettings under that name. No value is cached here: a read gives what the
 * settings object holds, or the default when it holds nothing. Writes and removals first look at
 * what is stored and emit the signal after altering it, so a listener that reads the key sees the
 * new state.
 */
#include "platform/preferences/Preferences.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace quillmere {

namespace {

struct Directive {
    const char* name;
    QVariant defaultValue;
};

Directive directive(Preferences::Key key)
{
    using Key = Preferences::Key;
    // There is no default case, so a compiler can warn when a new key lacks its entry; a value
    // outside the enum is undefined behaviour.
    switch (key) {
    case Key::studioChatAgent:
        return {"studioChatAgent", QString()};
    case Key::agentGuideInvitationSeen:
        return {"quillmereAgentGuideInvitationSeen", false};
    case Key::completedWriting:
        return {"quillmere.community.completedWriting", 0};
    case Key::supportActions:
        return {"quillmere.community.supportActions", QString()};
    case Key::supportOptedOut:
        return {"quillmere.community.supportOptedOut", false};
    case Key::supportPresentedAt:
        return {"quillmere.community.supportPresentedAt", 0.0};
    case Key::appStoreReviewRequested:
        return {"quillmere.community.appStoreReviewRequested", false};
    case Key::draftSort:
        return {"quillmere.mac.draftSort", QStringLiteral("Last updated")};
    case Key::onDeviceModel:
        return {"quillmere.ondevice.model", QString()};
    }
    Q_UNREACHABLE();
}

} // namespace

QString Preferences::name(Key key) { return QString::fromLatin1(directive(key).name); }

QVariant Preferences::defaultValue(Key key) { return directive(key).defaultValue; }

Preferences::Preferences(QObject* parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(QStringLiteral("Dunmarrow"), QStringLiteral("Quillmere")))
{
}

Preferences::Preferences(const QString& file, QObject* parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(file, QSettings::IniFormat))
{
}

Preferences::~Preferences()
{
    // The settings write their file before a temporary folder goes.
    m_settings.reset();
}

std::unique_ptr<Preferences> Preferences::temporary()
{
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        return nullptr;
    QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto preferences = std::make_unique<Preferences>(folder->filePath(QStringLiteral("preferences.ini")));
    // The instance takes the folder over; left in the local pointer, it would be deleted with the
    // settings file's place on return.
    preferences->m_folder = std::move(folder);
    return preferences;
}

QVariant Preferences::get(Key key) const
{
    const Directive d = directive(key);
    return m_settings->value(QLatin1String(d.name), d.defaultValue);
}

void Preferences::set(Key key, const QVariant& value)
{
    const QLatin1String stored(directive(key).name);
    // Being stored counts, not just the value: setting completedWriting to 0 when nothing is
    // stored still writes 0 and signals, although get already returned 0.
    if (m_settings->contains(stored) && m_settings->value(stored) == value)
        return;
    m_settings->setValue(stored, value);
    Q_EMIT changed(key);
}

void Preferences::remove(Key key)
{
    const QLatin1String stored(directive(key).name);
    if (!m_settings->contains(stored))
        return;
    m_settings->remove(stored);
    Q_EMIT changed(key);
}

bool Preferences::contains(Key key) const { return m_settings->contains(QLatin1String(directive(key).name)); }

void Preferences::sync() { m_settings->sync(); }

QString Preferences::fileName() const { return m_settings->fileName(); }

} // namespace quillmere
