/*
 * Draws the Substack section of the connection settings and the sheet that signs in to Substack.
 * What the section shows is worked out in one refresh from two sources: the account and
 * publications reported by a service value made for the occasion, and the outcome of the last
 * check, which the section itself holds. Checks, connecting and disconnecting run as coroutines,
 * and either widget may be destroyed while one waits, so they test a QPointer before touching
 * members again. The sheet runs the sign-in page, connects through the service, and on success
 * calls back into the section, which marks itself connected.
 */
#include "newsletters/ui/SubstackConnectionSettings.h"

#include "base/Error.h"
#include "base/LocalTime.h"
#include "design/controls/PageHeading.h"
#include "design/controls/SetupHelpLink.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioGroupBox.h"
#include "design/controls/StudioLabels.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "newsletters/SubstackSignIn.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "settings/ui/SettingsSections.h"
#include "workspace/Workspace.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QShowEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmere::newsletters {

namespace {

QColor warning(const StudioPalette& palette) { return palette.shade(0xB44036, 0xF18D85, 0xBA413A); }
QColor success(const StudioPalette& palette) { return palette.shade(0x356641, 0x87C697, 0x246B45); }

QProgressBar* smallProgress(const QString& name)
{
    auto* progress = new QProgressBar;
    progress->setObjectName(name);
    // A minimum and maximum both at 0 put QProgressBar in its busy state: it moves without
    // claiming a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(40, 6);
    progress->setAccessibleName(QStringLiteral("Working"));
    return progress;
}

// A symbol and a text side by side, the text in `color`.
QWidget* symbolLine(const QString& symbol, QLabel* text)
{
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(studioSymbolLabel(symbol, 14), 0, Qt::AlignVCenter);
    // Adding the label makes `line` its parent. SubstackConnectionSettings::refresh() relies on
    // that: it shows or hides the symbol together with its text through the label's
    // parentWidget().
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return line;
}

// The returned function captures references to the workspace and the two status objects, not the
// navigator, so those three must outlive each copy of it. Every call makes a new service value.
std::function<Substack()> serviceOf(Navigator& navigator)
{
    Workspace& workspace = navigator.workspace();
    NewsletterStatus& status = navigator.status<NewsletterStatus>();
    SubstackSession& session = navigator.status<SubstackSession>();
    return [&workspace, &status, &session] {
        return Substack::of(workspace, status, session);
    };
}

} // namespace

// A missing setting, one that is not an object, and an object without a name all give an empty
// string, which verifyConnection() takes to mean that no account is connected.
QString substackAccountName(const Workspace& workspace)
{
    return workspace.settings().value(QLatin1StringView(Substack::accountSetting)).toObject().value(QStringLiteral("name")).toString();
}

// Builds every status line once; refresh() then only shows, hides and fills them. No check starts
// here: the first one comes from showEvent(), so building the section without showing it asks the
// service for no check.
SubstackConnectionSettings::SubstackConnectionSettings(Workspace& workspace, NewsletterStatus& status,
                                                       std::function<Substack()> substack, SignIn signIn, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_status(status)
    , m_substack(std::move(substack))
    , m_signIn(std::move(signIn))
{
    setObjectName(QStringLiteral("substack.connection"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new StudioGroupBox(QStringLiteral("Substack"));
    outer->addWidget(box);
    m_column = new QWidget;
    box->contentLayout()->addWidget(m_column);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(12);
    grid->setColumnStretch(0, 1);
    column->addLayout(grid);

    // The connection status: one of these lines shows.
    auto* statusColumn = new QWidget;
    auto* statusLines = new QVBoxLayout(statusColumn);
    statusLines->setContentsMargins(0, 0, 0, 0);
    statusLines->setSpacing(0);
    m_notConnected = studioMutedLabel(QStringLiteral("Not connected"));
    m_notConnected->setObjectName(QStringLiteral("substack.connection.notConnected"));
    statusLines->addWidget(symbolLine(QStringLiteral("minus.circle"), m_notConnected));
    m_connected = new QWidget;
    auto* connectedLines = new QVBoxLayout(m_connected);
    connectedLines->setContentsMargins(0, 0, 0, 0);
    connectedLines->setSpacing(4);
    m_connectedAs = followStudioTextColor(studioTextLabel(QString()), success);
    m_connectedAs->setObjectName(QStringLiteral("substack.connection.connectedAs"));
    connectedLines->addWidget(symbolLine(QStringLiteral("checkmark.circle.fill"), m_connectedAs));
    m_verifiedAt = studioMutedLabel(QString(), StudioTextStyle::caption);
    m_verifiedAt->setObjectName(QStringLiteral("substack.connection.verifiedAt"));
    connectedLines->addWidget(m_verifiedAt);
    statusLines->addWidget(m_connected);
    m_attention = followStudioTextColor(studioTextLabel(QStringLiteral("Connection needs attention")), warning);
    m_attention->setObjectName(QStringLiteral("substack.connection.attention"));
    statusLines->addWidget(symbolLine(QStringLiteral("exclamationmark.circle"), m_attention));
    m_notVerified = studioMutedLabel(QStringLiteral("Connection not verified"));
    m_notVerified->setObjectName(QStringLiteral("substack.connection.notVerified"));
    statusLines->addWidget(m_notVerified);
    m_checking = new QWidget;
    auto* checking = new QHBoxLayout(m_checking);
    checking->setContentsMargins(0, 0, 0, 0);
    checking->setSpacing(8);
    checking->addWidget(smallProgress(QStringLiteral("substack.connection.checkingProgress")), 0, Qt::AlignVCenter);
    auto* checkingText = studioMutedLabel(QStringLiteral("Checking connection…"));
    checkingText->setObjectName(QStringLiteral("substack.connection.checking"));
    checking->addWidget(checkingText, 0, Qt::AlignVCenter);
    checking->addStretch(1);
    statusLines->addWidget(m_checking);
    grid->addWidget(statusColumn, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);

    // The actions.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_test = new StudioButton(QStringLiteral("Test connection"));
    m_test->setObjectName(QStringLiteral("substack.connection.test"));
    actions->addWidget(m_test);
    m_signInButton = new StudioButton(QStringLiteral("Sign in…"));
    m_signInButton->setObjectName(QStringLiteral("substack.connection.signIn"));
    actions->addWidget(m_signInButton);
    m_disconnect = new StudioButton(QStringLiteral("Disconnect…"));
    m_disconnect->setObjectName(QStringLiteral("substack.connection.disconnect"));
    m_disconnect->setAccessibleName(QStringLiteral("Disconnect Substack"));
    actions->addWidget(m_disconnect);
    grid->addLayout(actions, 0, 1, Qt::AlignRight | Qt::AlignVCenter);

    // The publication picker, and the help link.
    m_pickerRow = new QWidget;
    m_pickerRow->setObjectName(QStringLiteral("substack.connection.publicationRow"));
    auto* pickerRow = new QHBoxLayout(m_pickerRow);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(10);
    pickerRow->addWidget(studioMutedLabel(QStringLiteral("Publication")), 0, Qt::AlignVCenter);
    pickerRow->addStretch(1);
    grid->addWidget(m_pickerRow, 1, 0);
    auto* help = new SetupHelpLink(QStringLiteral("Substack setup and troubleshooting"), QStringLiteral("substack"),
                                   QStringLiteral("Substack setup and troubleshooting"));
    help->setObjectName(QStringLiteral("substack.connection.help"));
    grid->addWidget(help, 1, 1, Qt::AlignRight | Qt::AlignVCenter);

    m_failure = followStudioTextColor(studioTextLabel(QString(), StudioTextStyle::callout, StudioTextWrap::words), warning);
    m_failure->setObjectName(QStringLiteral("substack.connection.failure"));
    column->addWidget(m_failure);

    connect(m_test, &QPushButton::clicked, this, &SubstackConnectionSettings::check);
    connect(m_signInButton, &QPushButton::clicked, this, &SubstackConnectionSettings::openSignIn);
    connect(m_disconnect, &QPushButton::clicked, this, &SubstackConnectionSettings::askToDisconnect);
    connect(&m_status, &NewsletterStatus::substackBusyChanged, this, &SubstackConnectionSettings::refresh);
    connect(&m_workspace, &Workspace::settingsChanged, this, &SubstackConnectionSettings::scheduleRefresh);
    // Remembers the current choice before settings can change, so that the first unrelated
    // settings change is not taken for a new publication and does not start a check.
    if (const std::optional<SubstackPublication> selected = m_substack().selected())
        m_selectedID = selected->id;
    refresh();
}

void SubstackConnectionSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Every appearance of the section (not the window coming back) checks the stored connection
    // once, from the start.
    if (event->spontaneous())
        return;
    m_connection = {};
    check();
}

SubstackConnectionSettings::~SubstackConnectionSettings() = default;

SubstackConnectionSettings* SubstackConnectionSettings::create(Navigator& navigator, SignIn signIn)
{
    // Without a `signIn` from the caller, the web page run through the process runner is used. The
    // function keeps references to the runner and the session, and reads the system environment
    // anew at each sign-in rather than once here.
    if (!signIn) {
        ProcessRunner& processes = navigator.services().processes();
        SubstackSession& session = navigator.status<SubstackSession>();
        signIn = [&processes, &session](CancellationToken cancelled) {
            return signInThroughWebPage(processes, session, QProcessEnvironment::systemEnvironment(), signInProgram(),
                                        std::move(cancelled));
        };
    }
    // The section is returned without a parent, so the caller has to give it one or delete it.
    return new SubstackConnectionSettings(navigator.workspace(), navigator.status<NewsletterStatus>(), serviceOf(navigator),
                                          std::move(signIn));
}

void SubstackConnectionSettings::registerIn(PageRegistry& registry)
{
    registry.settingsSections().addGroup(settings::SettingsSections::connections,
                                         {QStringLiteral("Substack"), 17, [](Navigator& navigator) -> QWidget* {
                                              return create(navigator);
                                          }});
}

// Gives each check its own number, because a press of the button, an appearance of the section and
// a change of publication can overlap. If check 4 still waits when check 5 starts, 4 finds
// m_checkRequest at 5 when it resumes and drops its result, so the latest check wins whichever
// answer comes last.
void SubstackConnectionSettings::check()
{
    const int request = ++m_checkRequest;
    QCoro::connect(verifyConnection(request), this, [] {});
}

QCoro::Task<void> SubstackConnectionSettings::verifyConnection(int request)
{
    // With no account there is nothing to ask, so the connection returns to its default value
    // without a call to the service. check() has already raised the number, so an older check that
    // still waits cannot write over this.
    if (substackAccountName(m_workspace).isEmpty()) {
        setConnection({});
        co_return;
    }
    setConnection(Connection::of(Connection::Kind::checking));
    QPointer<SubstackConnectionSettings> self(this);
    // The workspace outlives this section; its clock stamps the check.
    Workspace& workspace = m_workspace;
    Connection result;
    try {
        // The service is a local, so it lives in the coroutine's frame until the awaited call has
        // ended. Making it inside the try also turns an exception from m_substack() into a failed
        // check.
        const Substack service = m_substack();
        co_await service.checkConnection();
        result = Connection::connected(workspace.now());
    } catch (const std::exception& error) {
        result = Connection::failed(errorDescription(error));
    }
    // A newer check (or the section going away) supersedes this one.
    if (!self || request != m_checkRequest)
        co_return;
    // Only a live section gets here: `self` is tested before m_checkRequest, which is itself a
    // member and could not be read after destruction.
    setConnection(result);
}

void SubstackConnectionSettings::setConnection(Connection connection)
{
    m_connection = std::move(connection);
    refresh();
}

void SubstackConnectionSettings::scheduleRefresh()
{
    // Several settings changes in one turn of the event loop lead to one refresh: of three signals
    // in a row, the first sets the flag and queues the timer, and the other two find it set and
    // return.
    if (std::exchange(m_refreshQueued, true))
        return;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work below, so a settings change that happens during it queues
        // another refresh instead of being lost.
        m_refreshQueued = false;
        // A change of the chosen publication checks the connection again.
        const std::optional<SubstackPublication> selected = m_substack().selected();
        const QString id = selected ? selected->id : QString();
        // The exchange stores the new id and compares it with the old one in one step, so one
        // change starts one check. No selection counts as an empty id, so losing the chosen
        // publication is a change too.
        if (id != std::exchange(m_selectedID, id))
            check();
        // Needed even when the id is the same, since the account name or the list of publications
        // may be what changed.
        refresh();
    });
}

// Brings every widget in line with the service and m_connection, and can be called at any time on
// a live section. The account name decides first: without one only "Not connected" shows among the
// status lines, even if the last check ended as connected. With one, the kind of the connection
// picks the line.
void SubstackConnectionSettings::refresh()
{
    const Substack service = m_substack();
    const QString account = service.accountName();
    using Kind = Connection::Kind;
    const Kind kind = m_connection.kind;
    const bool named = !account.isEmpty();
    m_notConnected->parentWidget()->setVisible(!named);
    m_connected->setVisible(named && kind == Kind::connected);
    m_connectedAs->setText(QStringLiteral("Connected as ") + account);
    // The local time of the check (the clock's time is UTC), without its date or seconds.
    m_verifiedAt->setText(QStringLiteral("Verified at ")
                          + localtime::shortTimeText(m_connection.checkedAt.toLocalTime().time()));
    m_attention->parentWidget()->setVisible(named && kind == Kind::failed);
    m_notVerified->setVisible(named && kind == Kind::unchecked);
    m_checking->setVisible(named && kind == Kind::checking);

    m_test->setVisible(named);
    m_test->setEnabled(kind != Kind::checking);
    m_signInButton->setText(named ? QStringLiteral("Sign in again…") : QStringLiteral("Sign in…"));
    m_disconnect->setVisible(named);

    const QList<SubstackPublication> publications = service.publications();
    // The picker is replaced only when the list differs. This method also runs at every change of
    // the busy state, and a new widget each time would take the keyboard away from the old one.
    if (publications != m_shownPublications)
        rebuildPicker(publications);
    m_pickerRow->setVisible(!publications.isEmpty());
    if (m_picker) {
        const std::optional<SubstackPublication> selected = service.selected();
        const QVariant id = selected ? selected->id : QString();
        if (m_picker->selection() != id)
            m_picker->setSelection(id);
    }

    m_failure->setText(kind == Kind::failed ? m_connection.message : QString());
    m_failure->setVisible(kind == Kind::failed);
    // The buttons, the picker and the help link all sit inside m_column, so one call turns them
    // off during a Substack action. When the action ends, substackBusyChanged leads back here and
    // turns them on again.
    m_column->setEnabled(!m_status.substackBusy());
}

// Replaces the picker, whose choices are fixed when it is made. An empty list leaves m_picker
// null, which refresh() tests before it sets a selection.
void SubstackConnectionSettings::rebuildPicker(const QList<SubstackPublication>& publications)
{
    m_shownPublications = publications;
    if (m_picker) {
        // Deletion waits for the event loop, as a refresh may arrive while the picker is still
        // handling a signal of its own. Hiding it first keeps the old picker from standing beside
        // the new one until then.
        m_picker->hide();
        m_picker->deleteLater();
        m_picker = nullptr;
    }
    if (publications.isEmpty())
        return;
    QVariantList ids;
    for (const SubstackPublication& publication : publications)
        ids << publication.id;
    // The function holds its own copy of the list, so names and ids stay matched for as long as
    // this picker lives. An id that matches no publication, as when none is chosen yet, reads as
    // "Choose a publication".
    m_picker = new StudioChoicePicker(QStringLiteral("Publication"), ids, [publications](const QVariant& value) {
        for (const SubstackPublication& publication : publications) {
            if (publication.id == value.toString())
                return publication.name;
        }
        return QStringLiteral("Choose a publication");
    });
    m_picker->setObjectName(QStringLiteral("substack.connection.publication"));
    m_picker->setAccessibleName(QStringLiteral("Publication"));
    connect(m_picker, &StudioChoicePicker::selectionChanged, this, [this](const QVariant& value) {
        const QString id = value.toString();
        // Asks for the stored choice at the time of the signal, so picking the publication that is
        // already stored writes nothing.
        const std::optional<SubstackPublication> selected = m_substack().selected();
        if (selected && selected->id == id)
            return;
        try {
            m_substack().select(id);
        } catch (const std::exception& error) {
            // Goes to the workspace rather than to m_failure, because refresh() fills that label
            // from the last connection check alone.
            m_workspace.setError(errorDescription(error));
            // The picker goes back to the stored choice, from the event loop.
            scheduleRefresh();
        }
    });
    // The cast holds only as long as the constructor gives m_pickerRow a QHBoxLayout; change the
    // two together.
    auto* row = static_cast<QHBoxLayout*>(m_pickerRow->layout());
    // Position 1 is right after the "Publication" caption and before the stretch. Appended
    // instead, the picker would land beyond the stretch at the far end of the row. An old picker
    // awaiting deletion moves to position 2, where, being hidden, it takes no room.
    row->insertWidget(1, m_picker, 0, Qt::AlignVCenter);
}

void SubstackConnectionSettings::openSignIn()
{
    // One sheet at a time: a second request brings the open sheet forward and leaves its sign-in
    // running.
    if (m_sheet) {
        m_sheet->raise();
        m_sheet->activateWindow();
        return;
    }
    // The sheet's parent is the window, not this section, so it can outlive the section. The
    // callback therefore holds a QPointer and does nothing once the section is gone.
    m_sheet = new SubstackSignInSheet(m_status, m_substack, m_signIn,
                                      [self = QPointer(this)] {
                                          if (self)
                                              self->setConnection(Connection::connected(self->m_workspace.now()));
                                      },
                                      window());
    m_sheet->open();
}

void SubstackConnectionSettings::askToDisconnect()
{
    if (m_disconnectQuestion)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Disconnect Substack?"),
                                QStringLiteral("Disconnect Substack?"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("substack.connection.disconnectQuestion"));
    box->setInformativeText(QStringLiteral("This clears the Quillmere sign-in on this computer. Your saved newsletters and their "
                                           "Substack links are kept."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* confirm = box->addButton(QStringLiteral("Disconnect"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("substack.connection.confirmDisconnect"));
    QPushButton* keep = box->addButton(QMessageBox::Cancel);
    keep->setObjectName(QStringLiteral("substack.connection.keepConnection"));
    // Return and Escape both keep the connection, so disconnecting takes a deliberate press of the
    // other button.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    connect(box, &QMessageBox::buttonClicked, this, [this, box](QAbstractButton* pressed) {
        // Goes by the button's role: Cancel has the reject role and falls through, leaving
        // everything as it is.
        if (box->buttonRole(pressed) == QMessageBox::DestructiveRole)
            QCoro::connect(disconnect(), this, [] {});
    });
    m_disconnectQuestion = box;
    // Returns at once, unlike exec(); the answer arrives later through buttonClicked.
    box->open();
}

// Within this class the name hides QObject::disconnect, so undoing a signal connection here needs
// the qualified name. After a failure m_connection stays as it was and the workspace gets the
// error. That works even if the section is gone by then, because the workspace reference was taken
// before the wait.
QCoro::Task<void> SubstackConnectionSettings::disconnect()
{
    QPointer<SubstackConnectionSettings> self(this);
    Workspace& workspace = m_workspace;
    try {
        const Substack service = m_substack();
        co_await service.disconnect();
    } catch (const std::exception& error) {
        workspace.setError(errorDescription(error));
        co_return;
    }
    if (self)
        setConnection({});
}

// --- the sign-in sheet ---------------------------------------------------------------------------

SubstackSignInSheet::SubstackSignInSheet(NewsletterStatus& status, std::function<Substack()> substack,
                                         SubstackConnectionSettings::SignIn signIn, std::function<void()> connected,
                                         QWidget* parent)
    : QDialog(parent)
    , m_status(status)
    , m_substack(std::move(substack))
    , m_signIn(std::move(signIn))
    , m_connected(std::move(connected))
{
    setObjectName(QStringLiteral("substack.signIn"));
    setWindowTitle(QStringLiteral("Sign in to Substack"));
    // The sheet deletes itself when it closes, which can happen while runSignIn() or runConnect()
    // still waits.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    // Drawn with the app's appearance, as the window around it is.
    studioAppearance(this, studioPaletteOf(parent));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(new PageHeading(QStringLiteral("Sign in to Substack"), QString(), 42));
    m_explanation = studioTextLabel(QString(), {}, StudioTextWrap::words);
    m_explanation->setObjectName(QStringLiteral("substack.signIn.explanation"));
    column->addWidget(m_explanation);
    m_message = studioSelectableLabel(QString());
    m_message->setObjectName(QStringLiteral("substack.signIn.message"));
    followStudioTextColor(m_message, [](const StudioPalette& palette) { return palette.danger(); });
    column->addWidget(m_message);
    column->addStretch(1);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* close = new StudioButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("substack.signIn.close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(close);
    m_reopen = new StudioButton(QStringLiteral("Open sign-in page"));
    m_reopen->setObjectName(QStringLiteral("substack.signIn.reopen"));
    connect(m_reopen, &QPushButton::clicked, this, &SubstackSignInSheet::startSignIn);
    row->addWidget(m_reopen);
    row->addStretch(1);
    m_progress = smallProgress(QStringLiteral("substack.signIn.progress"));
    row->addWidget(m_progress, 0, Qt::AlignVCenter);
    m_check = new StudioButton(QStringLiteral("Check connection"));
    m_check->setObjectName(QStringLiteral("substack.signIn.check"));
    m_check->setProminent(true);
    connect(m_check, &QPushButton::clicked, this, &SubstackSignInSheet::checkConnection);
    row->addWidget(m_check);
    column->addLayout(row);
    // The busy state is shared with Substack actions started outside this sheet, so the check
    // button follows those as well.
    connect(&m_status, &NewsletterStatus::substackBusyChanged, this, &SubstackSignInSheet::refresh);
    // The sheet's own size; with a window frame it still fits a 1280 by 720 screen.
    resize(660, 680);
    refresh();
}

// Covers a sheet destroyed without being closed through done(), for instance along with its parent
// window.
SubstackSignInSheet::~SubstackSignInSheet() { m_page.cancel(); }

// The sheet is shown first, so that its explanation and any failure of the sign-in page have a
// visible place.
void SubstackSignInSheet::open()
{
    QDialog::open();
    startSignIn();
}

// accept(), reject(), Escape and the window's close button all lead through here, so the page is
// cancelled whichever way the sheet closes.
void SubstackSignInSheet::done(int result)
{
    // Closing the sheet ends the sign-in page with it.
    m_page.cancel();
    QDialog::done(result);
}

void SubstackSignInSheet::startSignIn()
{
    if (m_pageOpen)
        return;
    // Each page gets a token of its own. runSignIn() takes it by value and depends on the copy
    // seeing a cancel() called on m_page.
    m_page = CancellationToken();
    // Set before the coroutine starts, because its first step is a refresh that must already
    // describe the page as open. It also turns a second press of the button into a no-op.
    m_pageOpen = true;
    setMessage(QString());
    QCoro::connect(runSignIn(m_page), this, [] {});
}

QCoro::Task<void> SubstackSignInSheet::runSignIn(CancellationToken cancelled)
{
    QPointer<SubstackSignInSheet> self(this);
    bool signedIn = false;
    QString failure;
    refresh();
    try {
        QCoro::Task<bool> page = m_signIn(cancelled);
        signedIn = co_await std::move(page);
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    // Only closing or destroying the sheet cancels the token, so a cancelled run has nobody left
    // to inform and any error it ended with is dropped.
    if (!self || cancelled.isCancelled())
        co_return;
    // A page that ends with neither a sign-in nor an error leaves the message empty; the refresh
    // below then offers "Open sign-in page" again.
    m_pageOpen = false;
    if (!failure.isEmpty())
        setMessage(failure);
    refresh();
    // The page handed back a sign-in: the account is read through it at once.
    if (signedIn)
        checkConnection();
}

// Called by the button and by runSignIn(). m_connecting stops a second run from this sheet, and
// the status stops one while another Substack action is under way. In either case the call is
// dropped, not queued, and the writer can press the button once refresh() enables it.
void SubstackSignInSheet::checkConnection()
{
    if (m_connecting || m_status.substackBusy())
        return;
    QCoro::connect(runConnect(), this, [] {});
}

QCoro::Task<void> SubstackSignInSheet::runConnect()
{
    QPointer<SubstackSignInSheet> self(this);
    // Set before the first wait, so a second press is turned away even before the service reports
    // itself busy.
    m_connecting = true;
    setMessage(QString());
    refresh();
    QString failure;
    try {
        const Substack service = m_substack();
        co_await service.connect();
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    // connect() is given no token, so closing the sheet does not stop it; only the message and the
    // callback are skipped.
    if (!self)
        co_return;
    m_connecting = false;
    if (!failure.isEmpty()) {
        // After a failure the sheet stays open with the reason, and the refresh enables the button
        // for another try.
        setMessage(failure);
        refresh();
        co_return;
    }
    // Runs before accept(), so the section already shows the connection when the sheet closes.
    if (m_connected)
        m_connected();
    // Passes through done(), which also ends a sign-in page still open because the writer pressed
    // "Check connection" without waiting for it.
    accept();
}

// An empty message hides the label altogether, so that it leaves no gap in the column.
void SubstackSignInSheet::setMessage(const QString& message)
{
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
}

// Derives the sheet's texts and buttons from three facts: the shared busy state, m_connecting and
// m_pageOpen. Whoever changes one of the two members has to call this afterwards, since only the
// shared state has a signal.
void SubstackSignInSheet::refresh()
{
    const bool busy = m_status.substackBusy() || m_connecting;
    m_explanation->setText(m_pageOpen ? QStringLiteral("Substack’s sign-in page is open in its own window. Sign in there "
                                                       "with e-mail, Google or Apple; Quillmere then checks the connection.")
                                      : QStringLiteral("Once you have signed in to Substack, choose Check connection. "
                                                       "Open the sign-in page to sign in again."));
    m_reopen->setVisible(!m_pageOpen);
    m_progress->setVisible(busy || m_pageOpen);
    // An open page does not disable the button, so a writer who is already signed in can check
    // without closing it.
    m_check->setEnabled(!busy);
}

} // namespace quillmere::newsletters
