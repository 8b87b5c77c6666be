#pragma once
// What the window keeps of the settings page: the section the page opens with. It starts at
// "Appearance" and changes only when another page asks for a section; a writer's click in the
// section list never writes it back, so coming back to the page shows this section again.

#include "pages/PageState.h"

namespace quillmere {
class Navigator;
}

namespace quillmere::settings {

class SettingsState final : public PageState {
    Q_OBJECT
public:
    explicit SettingsState(Navigator& navigator, QObject* parent = nullptr);

    const QString& section() const { return m_section; }
    // A request for a section; the page starts afresh at it when the title differs.
    void setSection(const QString& section);

Q_SIGNALS:
    void sectionChanged();

private:
    QString m_section;
};

} // namespace quillmere::settings
