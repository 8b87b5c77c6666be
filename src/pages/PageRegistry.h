#pragma once
// Where the window finds what its features give it: each feature registers its pages, its page
// state, what its route types do (an editor to build, or a handler of its own), where the records it
// shows go, the route its sidebar row asks for, and its settings sections; the on-device assistant's
// panel and the sheets register theirs. The window asks the registry and builds no page, keeps no
// feature's state and knows no feature's route. Registration is explicit (app/ui/RegisterPages.h),
// never a static initialiser: a static library drops those.

#include "pages/Navigator.h"
#include "pages/PageState.h"
#include "pages/Route.h"
#include "pages/SettingsSectionRegistry.h"
#include "pages/WorkspacePage.h"
#include "platform/preferences/RecoveryCopies.h"

#include <QEvent>
#include <QHash>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace quillmere {

// Sent to the page the window shows after every change of place, so a page that shows what its
// state holds (the studio's draft) can catch up; other pages ignore it.
QEvent::Type pageRefreshEvent();

// The sheets the window opens over itself.
enum class WindowSheet { agentChat, connectionGuide, supportReminder };

// The page states of one window, made from the registry; each is found by its type.
class PageStates {
public:
    PageState* find(std::type_index type) const;
    const std::vector<std::unique_ptr<PageState>>& all() const { return m_states; }
    void add(std::type_index type, std::unique_ptr<PageState> state);

private:
    std::vector<std::unique_ptr<PageState>> m_states;
    std::unordered_map<std::type_index, PageState*> m_byType;
};

class PageRegistry {
public:
    using PageFactory = std::function<QWidget*(Navigator&)>;
    // A page built from what the features registered here (the settings page reads its sections).
    using RegistryPageFactory = std::function<QWidget*(Navigator&, const PageRegistry&)>;
    using EditorFactory = std::function<QWidget*(const Route&, Navigator&)>;
    // Shows the record and answers true, or answers false and leaves it to the next opener.
    using RecordOpener = std::function<bool(const WorkspaceRecord&, Navigator&)>;

    // Makes a `Page` from the window's navigator: what a page, the assistant or a sheet registers.
    template <typename Page> static PageFactory factory()
    {
        return [](Navigator& navigator) -> QWidget* { return new Page(navigator); };
    }

    void add(WorkspacePage page, PageFactory factory);
    void add(WorkspacePage page, RegistryPageFactory factory);
    void setAssistant(PageFactory factory) { m_assistant = std::move(factory); }
    void addSheet(WindowSheet sheet, PageFactory factory) { m_sheets.insert(sheet, std::move(factory)); }
    // The route a press of the page's sidebar row asks for; a page without one is shown as it is.
    void setPress(WorkspacePage page, Route route) { m_presses.insert_or_assign(page, std::move(route)); }

    // A feature's page state, made once per window with the window's navigator.
    template <typename State> void addState()
    {
        m_states.emplace_back(typeid(State), [](Navigator& navigator) { return std::make_unique<State>(navigator); });
    }
    // What a route of type `Payload` does: its feature carries it out itself.
    template <typename Payload> void addHandler(std::function<void(const Payload&, Navigator&)> handler)
    {
        m_handlers.insert_or_assign(typeid(Payload), [handler = std::move(handler)](const Route& route, Navigator& navigator) {
            handler(*route.as<Payload>(), navigator);
        });
    }
    // The editor an editor route of type `Payload` shows.
    template <typename Payload> void addEditor(std::function<QWidget*(const Payload&, Navigator&)> factory)
    {
        m_editors.insert_or_assign(typeid(Payload), [factory = std::move(factory)](const Route& route, Navigator& navigator) {
            return factory(*route.as<Payload>(), navigator);
        });
    }
    // The settings page's sections and their groups.
    SettingsSectionRegistry& settingsSections() { return m_settingsSections; }
    const SettingsSectionRegistry& settingsSections() const { return m_settingsSections; }
    // Openers are asked in the order they were added; the default opener takes what none showed.
    void addOpener(RecordOpener opener) { m_openers.push_back(std::move(opener)); }
    void setDefaultOpener(std::function<void(const WorkspaceRecord&, Navigator&)> opener) { m_defaultOpener = std::move(opener); }
    // Opens the editor a recovery copy of `editor` came from, which then takes the copy back.
    void addRecovery(const QString& editor, std::function<void(const RecoveryCopy&, Navigator&)> opener)
    {
        m_recoveries.insert(editor, std::move(opener));
    }

    bool contains(WorkspacePage page) const { return m_pages.contains(page); }
    // A new page widget, or none when no page registered for it.
    QWidget* create(WorkspacePage page, Navigator& navigator) const;
    QWidget* createAssistant(Navigator& navigator) const;
    QWidget* createSheet(WindowSheet sheet, Navigator& navigator) const;
    // The route of the page's sidebar row.
    Route press(WorkspacePage page) const;
    // Every registered page state, new.
    PageStates createStates(Navigator& navigator) const;
    // Carries out a route its feature handles; false when none does.
    bool handle(const Route& route, Navigator& navigator) const;
    // The editor of an editor route, or none when the route is no editor route.
    QWidget* createEditor(const Route& route, Navigator& navigator) const;
    // Shows a record through the first opener that takes it.
    void open(const WorkspaceRecord& record, Navigator& navigator) const;
    // Whether a feature takes recovery copies of this editor kind.
    bool restores(const QString& editor) const { return m_recoveries.contains(editor); }
    // Every editor kind whose copies the launch can offer back.
    QStringList recoveryEditors() const { return m_recoveries.keys(); }
    // Opens the copy's editor with the copy in it; false when no feature takes its kind.
    bool restore(const RecoveryCopy& copy, Navigator& navigator) const;

private:
    QHash<WorkspacePage, RegistryPageFactory> m_pages;
    SettingsSectionRegistry m_settingsSections;
    PageFactory m_assistant;
    QHash<WindowSheet, PageFactory> m_sheets;
    std::map<WorkspacePage, Route> m_presses;
    std::vector<std::pair<std::type_index, std::function<std::unique_ptr<PageState>(Navigator&)>>> m_states;
    std::unordered_map<std::type_index, std::function<void(const Route&, Navigator&)>> m_handlers;
    std::unordered_map<std::type_index, EditorFactory> m_editors;
    std::vector<RecordOpener> m_openers;
    std::function<void(const WorkspaceRecord&, Navigator&)> m_defaultOpener;
    QHash<QString, std::function<void(const RecoveryCopy&, Navigator&)>> m_recoveries;
};

} // namespace quillmere
