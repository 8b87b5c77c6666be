#pragma once
// The settings page: the heading, the list of the sections the features registered down the left
// edge and the chosen section's content to its right. The page keeps only which section is chosen;
// a section's content is its registered groups in their order, each a view of its own, built afresh
// (at the top, with its initial state) whenever its section is chosen. The page opens at the
// section the window's settings state holds, each time the window comes to it and whenever another
// page asks for a section. It reaches the window only through the Navigator.

#include "design/controls/StudioRow.h"
#include "pages/SettingsSectionRegistry.h"

#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace quillmere {

class Navigator;
class PageRegistry;
class StudioScrollView;

namespace settings {

class SettingsState;

// A row of the section list: the section's symbol and its title, which wraps rather than being cut.
class SettingsSectionRow final : public StudioRow {
    Q_OBJECT
public:
    SettingsSectionRow(const QString& title, const QString& symbol, QWidget* parent = nullptr);
    const QString& title() const { return m_title; }
    void setChosen(bool chosen);
    QLabel* titleLabel() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void applyPalette();

    QString m_title;
    QString m_symbol;
    QLabel* m_icon = nullptr;
    QLabel* m_label = nullptr;
};

class SettingsPage final : public QWidget {
    Q_OBJECT
public:
    SettingsPage(Navigator& navigator, const SettingsSectionRegistry& sections, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

    // The chosen section's title.
    const QString& section() const { return m_section; }
    // Shows the section as a click on its row does (a title outside the list shows the personal
    // profile under that title, with no row chosen).
    void choose(const QString& section);

    const std::vector<SettingsSectionRow*>& rows() const { return m_rows; }
    StudioScrollView* contentPane() const { return m_pane; }
    // The section's heading; hidden for "Appearance", which brings its own.
    QLabel* sectionHeading() const { return m_heading; }
    // The chosen section's content (what comes below the heading).
    QWidget* sectionContent() const { return m_content; }

protected:
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Builds the section's groups into `column`.
    void fill(QVBoxLayout* column, const QString& section);
    void openStateSection();

    Navigator& m_navigator;
    SettingsSectionRegistry m_sections;
    SettingsState& m_state;
    QString m_section;
    std::vector<SettingsSectionRow*> m_rows;
    StudioScrollView* m_pane = nullptr;
    QLabel* m_heading = nullptr;
    QWidget* m_content = nullptr;
    // The page is on screen since the window last came to it.
    bool m_visiting = false;
    // The content shown was built from the window's section and never shown since.
    bool m_fresh = false;
};

} // namespace settings
} // namespace quillmere
