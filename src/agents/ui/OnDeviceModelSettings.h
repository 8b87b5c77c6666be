#pragma once
// The on-device model's group of the "AI models" settings: which model of the local Ollama server
// the assistant uses (empty: the first it lists), and whether it can be used now.

#include "design/controls/StudioGroupBox.h"

#include <QCoro/QCoroTask>

#include <memory>

class QLabel;
class QLineEdit;

namespace quillmere {

class HttpClient;
class PageRegistry;
class Preferences;

namespace providers {
class OnDeviceModel;
}

namespace agents {

class OnDeviceModelSettings final : public StudioGroupBox {
    Q_OBJECT
public:
    OnDeviceModelSettings(HttpClient& http, Preferences& preferences, QWidget* parent = nullptr);
    ~OnDeviceModelSettings() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void store();
    QCoro::Task<> check();

    Preferences& m_preferences;
    // Shared with each check while it waits: a check outlives the group when the page is left.
    std::shared_ptr<providers::OnDeviceModel> m_model;
    QLineEdit* m_name = nullptr;
    QLabel* m_state = nullptr;
    int m_check = 0;
};

// Adds the group to the "AI models" section.
void registerOnDeviceModelSettings(PageRegistry& registry);

} // namespace agents
} // namespace quillmere
