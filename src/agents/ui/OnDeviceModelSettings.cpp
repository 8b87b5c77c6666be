/*
 * Lets the writer name the local model and reports below the field whether it can be used. A
 * finished edit runs store(), which saves a changed name in the preferences and starts a check;
 * showing the group starts one too. Checks are coroutines that can overlap, so a counter shared
 * between them lets only the newest write the state line.
 */
#include "agents/ui/OnDeviceModelSettings.h"

#include "design/controls/StudioLabels.h"
#include "design/theme/StudioAppearance.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "providers/OnDeviceModel.h"
#include "settings/ui/SettingsSections.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace quillmere::agents {

// The preferences are kept by reference and must outlive the group.
OnDeviceModelSettings::OnDeviceModelSettings(HttpClient& http, Preferences& preferences, QWidget* parent)
    : StudioGroupBox(QStringLiteral("On-device model"), parent)
    , m_preferences(preferences)
    , m_model(std::make_shared<providers::OllamaModel>(http, preferences))
{
    setObjectName(QStringLiteral("onDeviceModel"));
    // As wide as the section's other settings.
    setFixedWidth(480);
    QVBoxLayout* layout = contentLayout();
    layout->addWidget(studioMutedLabel(QStringLiteral("Ask Quillmere uses a model of the Ollama server on this computer; "
                                                      "nothing it reads leaves the computer."),
                                       {}, StudioTextWrap::words));
    m_name = new QLineEdit(preferences.get(Preferences::Key::onDeviceModel).toString());
    m_name->setObjectName(QStringLiteral("onDeviceModel.name"));
    m_name->setPlaceholderText(QStringLiteral("The first model the server lists"));
    m_name->setAccessibleName(QStringLiteral("Model name"));
    m_name->setMaxLength(200);
    studioInput(m_name);
    connect(m_name, &QLineEdit::editingFinished, this, &OnDeviceModelSettings::store);
    layout->addWidget(m_name);
    m_state = studioMutedLabel({}, {}, StudioTextWrap::words);
    m_state->setObjectName(QStringLiteral("onDeviceModel.state"));
    layout->addWidget(m_state);
    layout->addSpacing(4);
}

OnDeviceModelSettings::~OnDeviceModelSettings() = default;

void OnDeviceModelSettings::showEvent(QShowEvent* event)
{
    StudioGroupBox::showEvent(event);
    // The task runs at once up to its first wait. Nothing here needs its end, so the callback is
    // empty.
    QCoro::connect(check(), this, [] {});
}

void OnDeviceModelSettings::store()
{
    const QString name = m_name->text().trimmed();
    // One edit can be reported twice, on Return and again when the focus leaves. An unchanged name
    // stops here, with no write and no new check.
    if (name == m_preferences.get(Preferences::Key::onDeviceModel).toString())
        return;
    // A field of spaces only is empty after trimming, and removes the key instead of storing an
    // empty name.
    if (name.isEmpty())
        m_preferences.remove(Preferences::Key::onDeviceModel);
    else
        m_preferences.set(Preferences::Key::onDeviceModel, name);
    QCoro::connect(check(), this, [] {});
}

QCoro::Task<> OnDeviceModelSettings::check()
{
    // The group can be destroyed during the wait below. This pointer then turns null, and it must
    // be tested before any member is touched again.
    QPointer<OnDeviceModelSettings> self(this);
    // If check 2 starts while check 1 waits, m_check is 2 and check 1 ends silently, whichever
    // answer comes first.
    const int turn = ++m_check;
    m_state->setText(QStringLiteral("Checking the local model server…"));
    // The model's own task resumes on the model: it is kept until the check ends, even when the
    // group is gone by then.
    const std::shared_ptr<providers::OnDeviceModel> model = m_model;
    const std::optional<QString> reason = co_await model->unavailable();
    // Only the latest check speaks.
    if (!self || turn != m_check)
        co_return;
    // No reason means that the model can be used.
    m_state->setText(reason.value_or(QStringLiteral("The on-device model is ready.")));
}

void registerOnDeviceModelSettings(PageRegistry& registry)
{
    namespace Sections = settings::SettingsSections;
    // Each call builds a new group with its own model object and check counter; the groups share
    // the saved name through the preferences.
    registry.settingsSections().addGroup(Sections::aiModels, {QStringLiteral("onDeviceModel"), 60, [](Navigator& navigator) -> QWidget* {
                                             PlatformServices& services = navigator.services();
                                             return new OnDeviceModelSettings(services.http(), services.preferences());
                                         },
                                         Qt::AlignLeft});
}

} // namespace quillmere::agents
