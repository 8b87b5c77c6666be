#pragma once
// The Substack section of the Connections page and of the settings page's Connections section:
// whether a Substack account is connected and whether that connection still works, with the
// actions to test it, sign in (again), choose the publication newsletters go to, and disconnect.
// Each time the section comes on screen it checks the stored connection once; "Test connection"
// and a change of the chosen publication check it again, and a newer check supersedes an older
// one. The sign-in runs the separate sign-in program from a small sheet, which then confirms the
// account with "Check connection"; a connection exists only once that succeeds. The whole section
// is disabled while a Substack action runs. Every failure but a check's goes to the workspace's
// error line; a check's shows under the section.

#include "base/CancellationToken.h"
#include "newsletters/Substack.h"

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QMessageBox;
class QProgressBar;

namespace quillmere {
class Navigator;
class PageRegistry;
class StudioButton;
class StudioChoicePicker;
class Workspace;
} // namespace quillmere

namespace quillmere::newsletters {

class SubstackSignInSheet;

// The name of the Substack account the workspace has connected ("" for none).
QString substackAccountName(const Workspace& workspace);

class SubstackConnectionSettings final : public QWidget {
    Q_OBJECT
public:
    // Runs the web sign-in until the writer signs in (true: the session holds the sign-in) or
    // closes it (false); it ends early when `cancelled` is cancelled.
    using SignIn = std::function<QCoro::Task<bool>(CancellationToken cancelled)>;

    struct Connection {
        enum class Kind { unchecked, checking, connected, failed };
        Kind kind = Kind::unchecked;
        QDateTime checkedAt;
        QString message;

        static Connection of(Kind kind) { return Connection{kind, {}, {}}; }
        static Connection connected(QDateTime at) { return Connection{Kind::connected, std::move(at), {}}; }
        static Connection failed(QString message) { return Connection{Kind::failed, {}, std::move(message)}; }
    };

    SubstackConnectionSettings(Workspace& workspace, NewsletterStatus& status, std::function<Substack()> substack,
                               SignIn signIn, QWidget* parent = nullptr);
    ~SubstackConnectionSettings() override;
    // The section over the navigator's workspace and statuses; `signIn` empty runs the sign-in
    // program.
    static SubstackConnectionSettings* create(Navigator& navigator, SignIn signIn = {});
    // Adds the section to the settings page's Connections section.
    static void registerIn(PageRegistry& registry);

    const Connection& connection() const { return m_connection; }
    SubstackSignInSheet* signInSheet() const { return m_sheet; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Starts a new check, superseding any check still running.
    void check();
    QCoro::Task<void> verifyConnection(int request);
    void setConnection(Connection connection);
    // Draws the section again from the stored account and `m_connection` (queued when the
    // workspace changes, so the picker is never rebuilt inside its own signal).
    void refresh();
    void scheduleRefresh();
    void rebuildPicker(const QList<SubstackPublication>& publications);
    void openSignIn();
    void askToDisconnect();
    QCoro::Task<void> disconnect();

    Workspace& m_workspace;
    NewsletterStatus& m_status;
    std::function<Substack()> m_substack;
    SignIn m_signIn;
    Connection m_connection;
    int m_checkRequest = 0;
    bool m_refreshQueued = false;
    QString m_selectedID;
    QList<SubstackPublication> m_shownPublications;

    QWidget* m_column;
    QLabel* m_notConnected;
    QWidget* m_connected;
    QLabel* m_connectedAs;
    QLabel* m_verifiedAt;
    QLabel* m_attention;
    QLabel* m_notVerified;
    QWidget* m_checking;
    StudioButton* m_test;
    StudioButton* m_signInButton;
    StudioButton* m_disconnect;
    QWidget* m_pickerRow;
    StudioChoicePicker* m_picker = nullptr;
    QLabel* m_failure;
    QPointer<SubstackSignInSheet> m_sheet;
    QPointer<QMessageBox> m_disconnectQuestion;
};

// The sign-in sheet: it starts the sign-in program, whose window shows Substack's own sign-in
// page, and once that hands back a sign-in, or when the writer presses "Check connection", reads
// the account through the session (`Substack::connect`). It closes itself after a connect that
// succeeded and calls `connected`; a failure stays in the sheet as its sentence. Closing the sheet
// ends the sign-in program.
class SubstackSignInSheet final : public QDialog {
    Q_OBJECT
public:
    SubstackSignInSheet(NewsletterStatus& status, std::function<Substack()> substack,
                        SubstackConnectionSettings::SignIn signIn, std::function<void()> connected, QWidget* parent);
    ~SubstackSignInSheet() override;
    // Opens the sheet and starts the sign-in page.
    void open() override;

protected:
    void done(int result) override;

private:
    void startSignIn();
    QCoro::Task<void> runSignIn(CancellationToken cancelled);
    void checkConnection();
    QCoro::Task<void> runConnect();
    void setMessage(const QString& message);
    void refresh();

    NewsletterStatus& m_status;
    std::function<Substack()> m_substack;
    SubstackConnectionSettings::SignIn m_signIn;
    std::function<void()> m_connected;
    CancellationToken m_page;
    bool m_pageOpen = false;
    bool m_connecting = false;
    QLabel* m_explanation;
    QLabel* m_message;
    QProgressBar* m_progress;
    StudioButton* m_reopen;
    StudioButton* m_check;
};

} // namespace quillmere::newsletters
