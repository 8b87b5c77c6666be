#pragma once
// The support sheet: five ways to back the studio (a tip, feedback, sharing it, a paid support
// ticket, the maker's other apps), each marked once the writer has opened it. Shown as a reminder
// by the window, with "Later" and "Don’t remind me again", or from the support page with "Done".
// Every row opens a web page or the share menu; nothing here unlocks or changes anything in the
// app. The sheet writes only the recorded actions and the reminder's opt-out.

#include "settings/QuillmereCommunity.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>

class QDialog;


namespace quillmere {
class PageRegistry;
class Preferences;
}

namespace quillmere::settings {

// Sharing the studio's website. This desktop has no system share picker, so the picker is a small
// menu at the share row: copy the link, or write an e-mail with it. However the menu closes, with
// a choice or without, it reports once.
class QuillmereSupportSharePicker final : public QObject {
    Q_OBJECT
public:
    explicit QuillmereSupportSharePicker(QObject* parent = nullptr);
    ~QuillmereSupportSharePicker() override;
    // The view the menu opens at; made with the picker and never replaced. Its owner places it.
    QWidget* anchor() const { return m_anchor; }
    // The open menu, none while closed.
    QMenu* picker() const { return m_picker; }

    // Opens the menu at the anchor and keeps `finished` to run once it closes. Does nothing while a
    // menu is open (the new callback is dropped) or while the anchor is not shown in a window.
    void show(std::function<void()> finished);

private:
    void closed();

    QPointer<QWidget> m_anchor;
    QPointer<QMenu> m_picker;
    std::function<void()> m_finished;
};

// One of the sheet's rows: the action's symbol, its title over its detail, and whether the writer
// has opened it before.
class SupportActionRow final : public QAbstractButton {
    Q_OBJECT
public:
    SupportActionRow(const QString& title, const QString& detail, const QString& symbol, QWidget* parent = nullptr);
    void setOpened(bool opened);
    bool opened() const { return m_opened; }
    // "checkmark.circle.fill" once opened, else "arrow.up.right"; and its spoken label.
    QString statusSymbol() const;
    QString statusLabel() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateAccessibleName();

    QString m_detail;
    QString m_symbol;
    bool m_opened = false;
};

class SupportSheet final : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 500;

    SupportSheet(Preferences& defaults, bool isReminder, QWidget* parent = nullptr);
    // The window's reminder sheet.
    static void registerIn(PageRegistry& registry);

    bool isReminder() const { return m_isReminder; }
    SupportActionRow* row(QuillmereSupportReminder::Action action) const;
    QuillmereSupportSharePicker& sharePicker() const { return *m_sharePicker; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* header();
    QWidget* footer();
    void press(QuillmereSupportReminder::Action action);
    void share();
    // Records the action; in reminder mode the sheet closes once all five are recorded.
    void record(QuillmereSupportReminder::Action action);
    void refreshRows();
    // Closes the window the sheet stands in, after the press that asked for it has finished.
    void closeLater();

    Preferences& m_defaults;
    bool m_isReminder;
    QuillmereSupportSharePicker* m_sharePicker;
    std::vector<std::pair<QuillmereSupportReminder::Action, SupportActionRow*>> m_rows;
};

// Shows the support sheet over the presenter's window in normal mode, in the presenter's palette.
QDialog* presentSupportSheet(QWidget* presenter, Preferences& defaults);

} // namespace quillmere::settings
