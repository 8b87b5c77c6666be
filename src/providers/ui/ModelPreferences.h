#pragma once
// The AI models settings: how the studio writes (a connected local agent, alone or as a council,
// or a cloud provider with the writer's own key), which agent, provider and model, a test of that
// writing connection, and the image provider and model. Every choice is a workspace setting,
// written at once; the view keeps nothing of its own beyond the test's state. It follows the
// settings: a change, wherever it came from, shows at once.

#include "providers/ModelCatalog.h"

#include <QWidget>

#include <functional>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillmere {

class PlatformServices;
class StudioLabeledChoice;
class Workspace;

namespace providers {

class CouncilModeChooser;

class ModelPreferences final : public QWidget {
    Q_OBJECT
public:
    // The catalog is read when the view is made; nothing when it cannot be read.
    ModelPreferences(Workspace& workspace, PlatformServices& services, QWidget* parent = nullptr);
    // The same with a given catalog, for a view over another catalog (or none).
    ModelPreferences(Workspace& workspace, PlatformServices& services, std::optional<ProviderCatalog> catalog,
                     QWidget* parent = nullptr);

    // A text setting as the view shows it: the stored text, else the catalog's default, else empty
    // ("claude-fable-5-1" under anthropicModel reads as "claude-fable-5-2").
    QString setting(const QString& key) const;
    // Writes a text setting; a failure goes to the workspace's error and the choice shows the
    // stored value again.
    void writeSetting(const QString& key, const QString& value);

    // Tests the chosen writing connection; the outcome shows as one line under the test button and
    // never as the workspace's error. A test asked for while one runs is ignored.
    void checkWritingConnection();
    bool checking() const { return m_checking; }
    std::optional<QString> checkMessage() const { return m_checkMessage; }

    // The options of a model choice: the catalog's ids, with the current value in front when the
    // list does not hold it.
    static QStringList modelOptions(const QString& current, const QList<ProviderCatalog::Model>& models);

    StudioLabeledChoice* connectionChoice() const { return m_connection; }
    CouncilModeChooser* modeChooser() const { return m_mode; }
    QWidget* councilPart() const { return m_councilPart; }
    QWidget* singlePart() const { return m_singlePart; }
    QWidget* apiPart() const { return m_apiPart; }
    StudioLabeledChoice* agentChoice() const { return m_agent; }
    StudioLabeledChoice* agentModelChoice() const { return m_agentModel; }
    QLabel* agentCaption() const { return m_agentCaption; }
    QWidget* agentHelpLink() const { return m_agentHelp; }
    QWidget* geminiSetupLink() const { return m_geminiSetup; }
    StudioLabeledChoice* providerChoice() const { return m_provider; }
    StudioLabeledChoice* writingModelChoice() const { return m_writingModel; }
    QWidget* claudeWorkspaceRow() const { return m_claudeRow; }
    QLineEdit* claudeWorkspaceField() const { return m_claudeWorkspace; }
    QPushButton* testButton() const { return m_test; }
    QLabel* checkLine() const { return m_checkLine; }
    StudioLabeledChoice* imageProviderChoice() const { return m_imageProvider; }
    StudioLabeledChoice* imageModelChoice() const { return m_imageModel; }

private:
    void build();
    // Refreshes at the next turn of the event loop, so no choice is replaced inside its own signal.
    void scheduleRefresh();
    void refresh();
    // Replaces the choice in `slot` when its options or labels changed; returns the choice shown.
    StudioLabeledChoice* placeChoice(QWidget* slot, StudioLabeledChoice* current, const QString& title,
                                     const QString& key, const QStringList& options,
                                     const std::function<QString(const QString&)>& label,
                                     const std::function<std::optional<QString>(const QString&)>& icon);
    // A model choice over a catalog list; `providerIcon` marks every option with that provider.
    StudioLabeledChoice* placeModelChoice(QWidget* slot, StudioLabeledChoice* current, const QString& title,
                                          const QString& key, const QList<ProviderCatalog::Model>& models,
                                          const std::optional<QString>& providerIcon);
    void finishCheck(std::optional<QString> message);

    Workspace& m_workspace;
    PlatformServices& m_services;
    std::optional<ProviderCatalog> m_catalog;
    bool m_checking = false;
    std::optional<QString> m_checkMessage;
    bool m_refreshQueued = false;
    bool m_refocusTest = false;

    StudioLabeledChoice* m_connection = nullptr;
    CouncilModeChooser* m_mode = nullptr;
    QWidget* m_councilPart = nullptr;
    QWidget* m_singlePart = nullptr;
    QWidget* m_apiPart = nullptr;
    StudioLabeledChoice* m_agent = nullptr;
    QWidget* m_agentModelSlot = nullptr;
    StudioLabeledChoice* m_agentModel = nullptr;
    QLabel* m_agentCaption = nullptr;
    QWidget* m_agentHelp = nullptr;
    QWidget* m_geminiSetup = nullptr;
    StudioLabeledChoice* m_provider = nullptr;
    QWidget* m_writingModelSlot = nullptr;
    StudioLabeledChoice* m_writingModel = nullptr;
    QWidget* m_claudeRow = nullptr;
    QLineEdit* m_claudeWorkspace = nullptr;
    QPushButton* m_test = nullptr;
    QWidget* m_testing = nullptr;
    QLabel* m_checkLine = nullptr;
    StudioLabeledChoice* m_imageProvider = nullptr;
    QWidget* m_imageModelSlot = nullptr;
    StudioLabeledChoice* m_imageModel = nullptr;
};

} // namespace providers
} // namespace quillmere
