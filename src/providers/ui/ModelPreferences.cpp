/*
 * Shows the writing and image model settings and tests the writing connection. build() makes the
 * fixed controls once, and refresh() fills them from the workspace, shows the parts that fit the
 * connection and mode, and swaps the model choices when their options change. A user's choice goes
 * through writeSetting(), and both that and settingsChanged queue one refresh, so what is shown
 * comes from the stored settings. The test runs as a coroutine: checkWritingConnection() sets
 * m_checking, and finishCheck() clears it and shows the message.
 */
#include "providers/ui/ModelPreferences.h"
#include "settings/ui/SettingsControls.h"

#include "base/Error.h"
#include "design/controls/SetupHelpLink.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioExternalLink.h"
#include "design/controls/StudioLabeledChoice.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioRule.h"
#include "design/theme/PlatformMark.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioTextStyles.h"
#include "platform/PlatformServices.h"
#include "providers/AgentCouncil.h"
#include "providers/AgentWritingBackEnd.h"
#include "providers/CloudWriting.h"
#include "providers/StudioChatAgent.h"
#include "providers/ui/CouncilEditor.h"
#include "providers/ui/CouncilModeChooser.h"
#include "providers/WritingBackEnd.h"
#include "providers/WritingProviders.h"
#include "workspace/Workspace.h"

#include <QCoro/QCoroTask>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmere::providers {

namespace {

const QString agentHelpTitle = QStringLiteral("Writing agent setup and troubleshooting");
// Where Antigravity CLI is set up, on its command-line tab.
const QUrl antigravitySetup(QStringLiteral("https://antigravity.google/docs/cli?tab=command-line"));


// Each string becomes its own QVariant, the form in which the choices take their options.
QVariantList variants(const QStringList& values)
{
    QVariantList list;
    for (const QString& value : values)
        list.append(value);
    return list;
}

// Shows a stored value without treating it as a user's choice. The choices' selectionChanged
// handlers write settings, so signals are blocked while the selection is set; otherwise a refresh
// could write and queue another refresh.
void showSelection(StudioLabeledChoice* choice, const QString& value)
{
    if (choice->selection() == QVariant(value))
        return;
    const QSignalBlocker quiet(choice);
    choice->setSelection(value);
}

QString providerName(const QString& raw)
{
    const std::optional<ProviderKey> key = providerKeyFromRaw(raw);
    // A stored provider that is not recognised is shown by its raw text instead of an empty label.
    return key ? displayName(*key) : raw;
}

} // namespace

ModelPreferences::ModelPreferences(Workspace& workspace, PlatformServices& services, QWidget* parent)
    : ModelPreferences(workspace, services, ProviderCatalog::load(), parent)
{
}

// The catalogue may be absent. Defaults are then empty, and each cloud or image model list holds
// just the current value.
ModelPreferences::ModelPreferences(Workspace& workspace, PlatformServices& services, std::optional<ProviderCatalog> catalog,
                                   QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_services(services)
    , m_catalog(std::move(catalog))
{
    setObjectName(QStringLiteral("modelPreferences"));
    // Must come before refresh(), which uses the controls made here without checking them. The
    // first refresh runs directly, so the view is filled when the constructor returns.
    build();
    connect(&m_workspace, &Workspace::settingsChanged, this, &ModelPreferences::scheduleRefresh);
    refresh();
}

// Gives the stored string, else the catalogue's default for the key, else an empty string.
QString ModelPreferences::setting(const QString& key) const
{
    // A value of another type, such as a number, is passed over for the default, while a stored
    // empty string counts as a value and is kept.
    const QJsonValue stored = m_workspace.settings().value(key);
    QString value = stored.isString() ? stored.toString() : (m_catalog ? m_catalog->defaultValue(key) : QString());
    // The cloud client writes with the newer model under the retired id, so the choice shows it.
    if (key == QLatin1String("anthropicModel") && value == QLatin1String("claude-fable-5-1"))
        value = QStringLiteral("claude-fable-5-2");
    return value;
}

// Called from control handlers, so a failed write is turned into the workspace's error here and
// does not pass through Qt's signal dispatch.
void ModelPreferences::writeSetting(const QString& key, const QString& value)
{
    try {
        m_workspace.set(key, value);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
    // The choices show what is stored, the old value after a failed write.
    scheduleRefresh();
}

QStringList ModelPreferences::modelOptions(const QString& current, const QList<ProviderCatalog::Model>& models)
{
    QStringList options;
    for (const ProviderCatalog::Model& model : models)
        options << model.id;
    // A current value the catalogue does not list is put first, so the choice can still show it.
    // With models a and b and a stored x, the options are x, a, b; with no catalogue they are just
    // x.
    if (!options.contains(current))
        options.prepend(current);
    return options;
}

// Makes the controls that live as long as the view, without selections. Model choices are not made
// here, only empty slots for them, since their options depend on the agent or provider in the
// settings.
void ModelPreferences::build()
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    body->setMaximumWidth(480);
    outer->addWidget(body, 1);
    outer->addStretch(0);
    auto* layout = settings::settingsColumn(body, 14);
    // Room for the keyboard focus ring of controls at the edge.
    layout->setContentsMargins(4, 4, 4, 4);

    m_connection = new StudioLabeledChoice(
        QStringLiteral("Writing connection"), variants({QStringLiteral("agent"), QStringLiteral("api")}),
        [](const QVariant& value) {
            return value.toString() == QLatin1String("api") ? QStringLiteral("Provider API key") : QStringLiteral("Connected agent");
        });
    m_connection->setObjectName(QStringLiteral("modelPreferences.connection"));
    connect(m_connection, &StudioLabeledChoice::selectionChanged, this,
            [this](const QVariant& value) { writeSetting(QStringLiteral("writingConnection"), value.toString()); });
    layout->addWidget(m_connection);

    // Follows the settings through its own connection; refresh() only decides whether it is
    // visible.
    m_mode = new CouncilModeChooser(m_workspace, m_services.preferences(), QStringLiteral("Writing mode"));
    layout->addWidget(m_mode);

    // Holds just the help link for council mode, because the seat editor sits inside the mode
    // chooser above.
    m_councilPart = new QWidget;
    m_councilPart->setObjectName(QStringLiteral("modelPreferences.council"));
    settings::settingsColumn(m_councilPart, 0)
        ->addWidget(new SetupHelpLink(agentHelpTitle, QStringLiteral("writing-agent"), agentHelpTitle), 0, Qt::AlignLeft);
    layout->addWidget(m_councilPart);

    m_singlePart = new QWidget;
    m_singlePart->setObjectName(QStringLiteral("modelPreferences.single"));
    auto* single = settings::settingsColumn(m_singlePart, 14);
    m_agent = new StudioLabeledChoice(
        QStringLiteral("Writing agent"),
        variants({rawValue(StudioChatAgent::claude), rawValue(StudioChatAgent::codex), rawValue(StudioChatAgent::gemini)}),
        [](const QVariant& value) {
            // A value that names no agent is labelled with its own text and gets no mark.
            const auto agent = fromRaw<StudioChatAgent>(value.toString());
            return agent ? studio_chat_agent::displayName(*agent) : value.toString();
        },
        [](const QVariant& value) -> std::optional<StudioImage> {
            const auto agent = fromRaw<StudioChatAgent>(value.toString());
            return agent ? CouncilEditor::agentMark(*agent) : std::nullopt;
        });
    m_agent->setObjectName(QStringLiteral("modelPreferences.agent"));
    connect(m_agent, &StudioLabeledChoice::selectionChanged, this,
            [this](const QVariant& value) { writeSetting(QStringLiteral("studioWritingAgent"), value.toString()); });
    single->addWidget(m_agent);
    // The slot fixes the model choice's place between the agent choice and the caption, whichever
    // choice is in it.
    m_agentModelSlot = new QWidget;
    settings::settingsColumn(m_agentModelSlot, 0);
    single->addWidget(m_agentModelSlot);
    m_agentCaption = studioSecondaryLabel(QString(), StudioTextStyle::caption, StudioTextWrap::words);
    m_agentCaption->setObjectName(QStringLiteral("modelPreferences.agentCaption"));
    single->addWidget(m_agentCaption);
    m_agentHelp = new SetupHelpLink(agentHelpTitle, QStringLiteral("writing-agent"), agentHelpTitle);
    m_agentHelp->setObjectName(QStringLiteral("modelPreferences.agentHelp"));
    single->addWidget(m_agentHelp, 0, Qt::AlignLeft);
    m_geminiSetup = new StudioExternalLink(QStringLiteral("Set up Antigravity CLI"), antigravitySetup);
    m_geminiSetup->setObjectName(QStringLiteral("modelPreferences.geminiSetup"));
    single->addWidget(m_geminiSetup, 0, Qt::AlignLeft);
    layout->addWidget(m_singlePart);

    m_apiPart = new QWidget;
    m_apiPart->setObjectName(QStringLiteral("modelPreferences.api"));
    auto* api = settings::settingsColumn(m_apiPart, 14);
    const QString keysHelp = QStringLiteral("API key setup and troubleshooting");
    auto* keysLink = new SetupHelpLink(keysHelp, QStringLiteral("api-keys"), keysHelp);
    keysLink->setObjectName(QStringLiteral("modelPreferences.keysHelp"));
    api->addWidget(keysLink, 0, Qt::AlignLeft);
    m_provider = new StudioLabeledChoice(
        QStringLiteral("Writing provider"), variants({QStringLiteral("anthropic"), QStringLiteral("openai"), QStringLiteral("gemini")}),
        [](const QVariant& value) { return providerName(value.toString()); },
        [](const QVariant& value) { return PlatformMark::image(value.toString()); });
    m_provider->setObjectName(QStringLiteral("modelPreferences.provider"));
    connect(m_provider, &StudioLabeledChoice::selectionChanged, this,
            [this](const QVariant& value) { writeSetting(QStringLiteral("provider"), value.toString()); });
    api->addWidget(m_provider);
    m_writingModelSlot = new QWidget;
    settings::settingsColumn(m_writingModelSlot, 0);
    api->addWidget(m_writingModelSlot);
    m_claudeRow = new QWidget;
    auto* claude = new QHBoxLayout(m_claudeRow);
    claude->setContentsMargins(0, 0, 0, 0);
    claude->addWidget(new PlatformMark(rawValue(StudioChatAgent::claude), QStringLiteral("sparkles")));
    m_claudeWorkspace = new QLineEdit;
    m_claudeWorkspace->setObjectName(QStringLiteral("modelPreferences.claudeWorkspace"));
    m_claudeWorkspace->setPlaceholderText(QStringLiteral("Claude workspace ID (optional)"));
    m_claudeWorkspace->setAccessibleName(QStringLiteral("Claude workspace ID (optional)"));
    studioInput(m_claudeWorkspace);
    // textEdited fires for typing but not for setText, so refresh() can fill the field without
    // writing the setting. Each edit is written at once, with no confirm step.
    connect(m_claudeWorkspace, &QLineEdit::textEdited, this,
            [this](const QString& text) { writeSetting(QStringLiteral("anthropicWorkspaceId"), text); });
    claude->addWidget(m_claudeWorkspace, 1);
    api->addWidget(m_claudeRow);
    layout->addWidget(m_apiPart);

    auto* testRow = new QHBoxLayout;
    m_test = new StudioButton(QStringLiteral("Test writing connection"));
    m_test->setObjectName(QStringLiteral("modelPreferences.test"));
    connect(m_test, &QPushButton::clicked, this, &ModelPreferences::checkWritingConnection);
    testRow->addWidget(m_test);
    m_testing = settings::busyIndicator(QStringLiteral("modelPreferences.testing"), QStringLiteral("Testing the writing connection"));
    testRow->addWidget(m_testing);
    testRow->addStretch(1);
    layout->addLayout(testRow);
    m_checkLine = studioSecondaryLabel(QString(), StudioTextStyle::caption, StudioTextWrap::words);
    m_checkLine->setObjectName(QStringLiteral("modelPreferences.checkMessage"));
    // Lets the result be selected and copied, which helps with a long error.
    m_checkLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_checkLine);

    layout->addWidget(new StudioRule);

    m_imageProvider = new StudioLabeledChoice(
        QStringLiteral("Image provider"), variants({QStringLiteral("openai"), QStringLiteral("gemini")}),
        [](const QVariant& value) { return value.toString() == QLatin1String("openai") ? QStringLiteral("OpenAI") : QStringLiteral("Gemini"); },
        [](const QVariant& value) { return PlatformMark::image(value.toString()); });
    m_imageProvider->setObjectName(QStringLiteral("modelPreferences.imageProvider"));
    connect(m_imageProvider, &StudioLabeledChoice::selectionChanged, this,
            [this](const QVariant& value) { writeSetting(QStringLiteral("imageProvider"), value.toString()); });
    layout->addWidget(m_imageProvider);
    layout->addWidget(studioSecondaryLabel(
        QStringLiteral("Generating image files uses an OpenAI or Gemini API key. Writing the image prompt uses your writing connection."),
        StudioTextStyle::caption, StudioTextWrap::words));
    m_imageModelSlot = new QWidget;
    settings::settingsColumn(m_imageModelSlot, 0);
    layout->addWidget(m_imageModelSlot);
    layout->addStretch(1);
}

// Joins several changes into one refresh. A write queues one itself and may also cause
// settingsChanged, but the second call finds the flag set and returns.
void ModelPreferences::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    // The zero delay lets the control's signal handler finish before refresh() may replace that
    // very control. With this as context, the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before refreshing, so a change that arrives during the refresh can queue another
        // one.
        m_refreshQueued = false;
        refresh();
    });
}

// Returns the choice that belongs in the slot, either the current one or a new one. Callers must
// store the result, because a replaced choice is about to be deleted, and must then set the
// selection, which is not done here.
StudioLabeledChoice* ModelPreferences::placeChoice(QWidget* slot, StudioLabeledChoice* current, const QString& title,
                                                   const QString& key, const QStringList& options,
                                                   const std::function<QString(const QString&)>& label,
                                                   const std::function<std::optional<QString>(const QString&)>& icon)
{
    // Options and labels are fixed when a choice is made; it is made again only when they change.
    QStringList parts{title, key};
    // Labels and icons count as well as ids, so a renamed model also leads to a new choice.
    for (const QString& option : options)
        parts << option << label(option) << icon(option).value_or(QString());
    // The key is part of the signature because the handler below keeps it. Without it, two lists
    // that look alike could share a choice that still writes to the former key. The unit separator
    // keeps neighbouring parts from running together.
    const QString signature = parts.join(QChar(0x1F));
    if (current && current->property("signature").toString() == signature)
        return current;
    // Read before the old choice is hidden, since hiding a widget takes the focus from it.
    const bool focused = current && current->isAncestorOf(QApplication::focusWidget());
    auto* choice = new StudioLabeledChoice(
        title, variants(options), [label](const QVariant& value) { return label(value.toString()); },
        [icon](const QVariant& value) -> std::optional<StudioImage> {
            const std::optional<QString> name = icon(value.toString());
            return name ? PlatformMark::image(*name) : std::nullopt;
        });
    choice->setProperty("signature", signature);
    // The choice takes its name from the slot, so refresh() names the slot before calling.
    choice->setObjectName(slot->objectName());
    connect(choice, &StudioLabeledChoice::selectionChanged, this,
            [this, key](const QVariant& value) { writeSetting(key, value.toString()); });
    if (current) {
        // The old choice lives on until the event loop deletes it; hidden and out of the layout,
        // it does not show beside the new one.
        current->hide();
        slot->layout()->removeWidget(current);
        current->deleteLater();
    }
    slot->layout()->addWidget(choice);
    // Someone working by keyboard stays at the same place after the swap.
    if (focused)
        choice->setFocus(Qt::OtherFocusReason);
    return choice;
}

// Adds to placeChoice() what catalogue models need: the stored value as an option, names for the
// ids, and the selection.
StudioLabeledChoice* ModelPreferences::placeModelChoice(QWidget* slot, StudioLabeledChoice* current, const QString& title,
                                                        const QString& key, const QList<ProviderCatalog::Model>& models,
                                                        const std::optional<QString>& providerIcon)
{
    const QString value = setting(key);
    StudioLabeledChoice* choice = placeChoice(
        slot, current, title, key, modelOptions(value, models),
        [models](const QString& option) {
            for (const ProviderCatalog::Model& model : models) {
                if (model.id == option)
                    return model.name;
            }
            // An id the catalogue does not know, such as a stored value added by modelOptions(),
            // is shown as it is; an empty one reads "Default".
            return option.isEmpty() ? QStringLiteral("Default") : option;
        },
        [providerIcon](const QString& option) -> std::optional<QString> {
            // A given icon is used for the whole list, as for images. Without one, ids that begin
            // with "claude-" get the claude mark and others get none.
            if (providerIcon)
                return providerIcon;
            if (option.startsWith(QLatin1String("claude-")))
                return rawValue(StudioChatAgent::claude);
            return std::nullopt;
        });
    showSelection(choice, value);
    return choice;
}

// Brings every part up to date, hidden ones included, so switching the connection shows a part
// that is already filled. It can be run again at no cost to the user's focus or typing, as
// unchanged controls are left alone.
void ModelPreferences::refresh()
{
    const QJsonObject& settings = m_workspace.settings();
    const bool agentConnection = providers::studioWritingConnection(settings) == providers::StudioWritingConnection::agent;
    const bool council = studioWritingMode(settings) == StudioWritingMode::council;
    // Shows the connection as resolved from the settings, not the raw stored text, so it agrees
    // with the parts made visible below.
    showSelection(m_connection, agentConnection ? QStringLiteral("agent") : QStringLiteral("api"));
    m_mode->setVisible(agentConnection);
    m_councilPart->setVisible(agentConnection && council);
    m_singlePart->setVisible(agentConnection && !council);
    m_apiPart->setVisible(!agentConnection);

    // One agent: which agent, and which of its models.
    const StudioChatAgent agent = studio_chat_agent::writingAgent(settings, m_services.preferences());
    const bool gemini = agent == StudioChatAgent::gemini;
    showSelection(m_agent, rawValue(agent));
    QStringList agentOptions = studio_chat_agent::modelIDs(agent);
    // The empty id stands for the agent's own default and is offered for agents other than gemini.
    if (!gemini)
        agentOptions.prepend(QString());
    const QList<CompanionLibraryWritingModel> agentModels = studio_chat_agent::writingModels(agent);
    m_agentModelSlot->setObjectName(QStringLiteral("modelPreferences.agentModel"));
    // The key and the options both follow the agent, so changing the agent normally gives a new
    // signature and with it a new choice.
    m_agentModel = placeChoice(
        m_agentModelSlot, m_agentModel, QStringLiteral("Writing model"), studio_chat_agent::modelPreferenceKey(agent),
        agentOptions,
        [agentModels](const QString& option) {
            for (const CompanionLibraryWritingModel& model : agentModels) {
                if (model.id == option)
                    return model.name;
            }
            // Reached by the empty id, and by an id with no entry among the agent's writing
            // models.
            return QStringLiteral("Agent default");
        },
        [](const QString&) { return std::optional<QString>(); });
    // With no preferred model the selection is the empty id, shown as "Agent default".
    showSelection(m_agentModel, studio_chat_agent::preferredWritingModel(agent, settings).value_or(QString()));
    m_agentCaption->setText(gemini ? QStringLiteral("Uses the Google account signed into Antigravity CLI on this computer. "
                                                    "Model access depends on your Google plan.")
                                   : QStringLiteral("Uses your agent’s signed-in session. Enable access in Settings → AI agents."));
    m_agentHelp->setVisible(!gemini);
    m_geminiSetup->setVisible(gemini);

    // A cloud provider: the model list follows the provider the cloud client would write with.
    showSelection(m_provider, setting(QStringLiteral("provider")));
    const ProviderKey writer = WritingProviders::fromSettings(settings, std::nullopt, m_catalog).writingProvider;
    QList<ProviderCatalog::Model> writingModels;
    // Without a catalogue the list stays empty, and the choice offers the current value alone.
    if (m_catalog)
        writingModels = writer == ProviderKey::openai ? m_catalog->openai
                      : writer == ProviderKey::gemini ? m_catalog->gemini
                                                      : m_catalog->anthropic;
    m_writingModelSlot->setObjectName(QStringLiteral("modelPreferences.writingModel"));
    // The settings key is the provider's raw value plus "Model", so "anthropic" gives
    // "anthropicModel".
    m_writingModel = placeModelChoice(m_writingModelSlot, m_writingModel, QStringLiteral("Writing model"),
                                      rawValue(writer) + QStringLiteral("Model"), writingModels, std::nullopt);
    m_claudeRow->setVisible(writer == ProviderKey::anthropic);
    const QString workspaceID = setting(QStringLiteral("anthropicWorkspaceId"));
    // Setting the text moves the cursor to the end. As each typed letter is written and brings a
    // refresh, the comparison keeps the cursor in place while someone edits in the middle.
    if (m_claudeWorkspace->text() != workspaceID)
        m_claudeWorkspace->setText(workspaceID);

    // The test controls depend on m_checking and m_checkMessage alone, so both must be set before
    // a refresh is run.
    m_test->setEnabled(!m_checking);
    m_testing->setVisible(m_checking);
    m_checkLine->setVisible(m_checkMessage.has_value());
    m_checkLine->setText(m_checkMessage.value_or(QString()));

    const QString imageProvider = setting(QStringLiteral("imageProvider"));
    showSelection(m_imageProvider, imageProvider);
    // Anything other than "gemini" takes the OpenAI key, list and icon below.
    const bool geminiImages = imageProvider == QLatin1String("gemini");
    m_imageModelSlot->setObjectName(QStringLiteral("modelPreferences.imageModel"));
    m_imageModel = placeModelChoice(
        m_imageModelSlot, m_imageModel, QStringLiteral("Image model"),
        geminiImages ? QStringLiteral("geminiImageModel") : QStringLiteral("openaiImageModel"),
        m_catalog ? (geminiImages ? m_catalog->geminiImage : m_catalog->openaiImage) : QList<ProviderCatalog::Model>(),
        geminiImages ? QStringLiteral("gemini") : QStringLiteral("openai"));
}

// Starts one test at a time; a call during a running test does nothing. The earlier message is
// removed first, so an old result is not read as the new one.
void ModelPreferences::checkWritingConnection()
{
    if (m_checking)
        return;
    m_checking = true;
    m_checkMessage.reset();
    // The disabled button hands the keyboard focus on; it takes it back when the test ends.
    m_refocusTest = m_test->hasFocus();
    // Run directly, not queued, so the button is disabled before the test starts. It has to follow
    // the focus reading above, because disabling the button takes its focus.
    refresh();
    // The lambda captures nothing and gets what it needs as parameters, which are kept in the
    // coroutine's frame; captures would end with this local object at the first wait. The QPointer
    // turns null if the view is closed during the test.
    auto run = [](QPointer<ModelPreferences> view, Workspace& workspace, PlatformServices& services) -> QCoro::Task<void> {
        // The settings as they are now decide what is tested, whatever changes while it runs.
        const QJsonObject settings = workspace.settings();
        std::optional<QString> message;
        try {
            if (providers::studioWritingConnection(settings) == providers::StudioWritingConnection::api) {
                const WritingProviders cloud = WritingProviders::fromSettings(settings, std::nullopt, services.secrets(), services.http());
                co_await providers::checkWritingConnection(cloud);
                message = displayName(cloud.writingProvider) + QStringLiteral(" accepted the key for ") + cloud.writingModel
                        + QStringLiteral(".");
            } else {
                // Takes the workspace and not the copied settings, but there is no wait between
                // the copy and this call.
                const WritingModel model = providers::chooseWritingModel(workspace, providers::writingServices(services));
                const QString instructions = QStringLiteral("Return exactly the JSON object {\"ok\": true}.");
                const QJsonObject answer = co_await model.object(instructions, QJsonObject(), CancellationToken());
                // Only the JSON value true passes. A missing "ok" or the string "true" gives the
                // message about an unexpected response.
                message = answer.value(QStringLiteral("ok")) == QJsonValue(true)
                            ? model.name + QStringLiteral(" completed the writing check.")
                            : QStringLiteral("The agent returned an unexpected connection check response.");
            }
        } catch (const std::exception& error) {
            // A failure in either branch becomes the message, so finishCheck() still runs and the
            // button does not stay disabled.
            message = errorDescription(error);
        }
        if (view)
            view->finishCheck(message);
    };
    // The continuation is empty because the coroutine reports through finishCheck() itself.
    QCoro::connect(run(QPointer<ModelPreferences>(this), m_workspace, m_services), this, [] {});
}

void ModelPreferences::finishCheck(std::optional<QString> message)
{
    m_checking = false;
    m_checkMessage = std::move(message);
    // Enables the button again, which must happen before setFocus, as a disabled widget does not
    // take the focus.
    refresh();
    // The focus returns only if the button had it at the start and it is still inside this view,
    // so someone who has moved to another part of the window is not pulled back.
    if (m_refocusTest && isAncestorOf(QApplication::focusWidget()))
        m_test->setFocus(Qt::OtherFocusReason);
    m_refocusTest = false;
}

} // namespace quillmere::providers
