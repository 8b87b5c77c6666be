#pragma once
// The Support section of the settings page: what the studio is, and every way the writer can back
// it or get help. The button and the middle link open the support sheet; the other links and the
// community cards open the maker's web pages. Nothing here unlocks or changes anything in the app:
// the only thing written is the list of support actions opened (the tip and feedback cards). The
// about page shows the same button, links and cards under its own masthead.

#include "settings/QuillmereCommunity.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include <optional>



namespace quillmere {
class Preferences;
}

namespace quillmere::settings {

// "Tip, share, or send feedback": opens the support sheet.
class QuillmereSupportButton final : public QWidget {
    Q_OBJECT
public:
    explicit QuillmereSupportButton(Preferences& defaults, QWidget* parent = nullptr);
    bool isPresented() const { return !m_sheet.isNull(); }

private:
    QPointer<QDialog> m_sheet;
};

// Sharing an experience, the support sheet again, and the maker's other apps, over a note that the
// writing features stay free.
class QuillmereSupportLinks final : public QWidget {
    Q_OBJECT
public:
    explicit QuillmereSupportLinks(Preferences& defaults, QWidget* parent = nullptr);
    bool showsSupport() const { return !m_sheet.isNull(); }

private:
    QPointer<QDialog> m_sheet;
};

// Technical support and setup help, the note on paid support, and the three community cards.
class QuillmereSupportCards final : public QWidget {
    Q_OBJECT
public:
    explicit QuillmereSupportCards(Preferences& defaults, QWidget* parent = nullptr);

    // One community card: its symbol tile, title and detail, and a button that records `tracked`
    // (when given) and then opens `url`. Named "supportCard." + `name`.
    QWidget* card(const QString& name, const QString& title, const QString& detail, const QString& symbol,
                  const QString& action, const QUrl& url, std::optional<QuillmereSupportReminder::Action> tracked);

private:
    Preferences& m_defaults;
};

class QuillmereSupport final : public QWidget {
    Q_OBJECT
public:
    explicit QuillmereSupport(Preferences& defaults, QWidget* parent = nullptr);
};

} // namespace quillmere::settings
