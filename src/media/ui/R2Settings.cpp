/*
 * Builds the settings group that connects the workspace to a Cloudflare R2 bucket, checks the
 * connection, uploads media and hands out temporary links. Each action wraps its steps in a
 * coroutine and passes it to start(), which locks the controls, waits, reports the outcome through
 * the workspace and then applies the result to the page. The configuration in m_current decides
 * which controls show and which uploaded objects are listed; it changes only after the keyring
 * step behind it has succeeded. The coroutines are given services and copied values instead of the
 * page, so work under way can finish after the page is gone.
 */
#include "media/ui/R2Settings.h"

#include "base/Error.h"
#include "design/controls/FocusReturn.h"
#include "design/controls/SetupHelpLink.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioExternalLink.h"
#include "design/controls/StudioLabeledChoice.h"
#include "design/controls/StudioLabels.h"
#include "design/theme/StudioAppearance.h"
#include "media/WorkspaceMedia.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "platform/http/ServiceEndpoints.h"
#include "publishing/r2/R2Client.h"
#include "publishing/r2/R2Hosting.h"
#include "settings/ui/SettingsSections.h"
#include "workspace/ChangedRecords.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace quillmere::media {

namespace {

const QString saveFirst = QStringLiteral("Save the R2 connection first.");

QString jurisdictionLabel(const QVariant& value)
{
    const QString key = value.toString();
    if (key == QStringLiteral("default"))
        return QStringLiteral("Default");
    if (key == QStringLiteral("eu"))
        return QStringLiteral("European Union");
    if (key == QStringLiteral("us"))
        return QStringLiteral("United States");
    if (key == QStringLiteral("fedramp"))
        return QStringLiteral("FedRAMP");
    // A value outside the four choices is shown as its own key, so it stays readable instead of
    // turning blank.
    return key;
}

QLineEdit* entry(const QString& name, bool secret)
{
    auto* field = new QLineEdit;
    field->setAccessibleName(name);
    field->setPlaceholderText(name);
    field->setObjectName(QStringLiteral("r2.") + name);
    if (secret) {
        // What is typed here never leaves the field but for the keyring.
        field->setEchoMode(QLineEdit::Password);
        // An input method works outside the field and would be handed the keystrokes to compose,
        // so it is switched off for both keys.
        field->setAttribute(Qt::WA_InputMethodEnabled, false);
        field->setContextMenuPolicy(Qt::NoContextMenu);
    }
    studioInput(field);
    return field;
}

// A titled field: its name above it, the name's label pointing at the field.
QWidget* titled(QLineEdit* field)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The title is read back from the accessible name, so the field has to come from entry() or
    // have that name set beforehand.
    auto* title = new QLabel(field->accessibleName());
    title->setBuddy(field);
    layout->addWidget(title);
    layout->addWidget(field);
    return box;
}

// The saved profile, or the sentence asking to save one.
QCoro::Task<R2Profile> savedProfile(SecretStore& keyring)
{
    std::optional<R2Profile> profile = co_await R2Profile::saved(keyring);
    // An absent profile becomes an exception here, which start() shows as the failure; callers can
    // therefore use the result without checking it.
    if (!profile)
        throw WorkspaceError(saveFirst);
    const R2Profile found = *profile;
    co_return found;
}

} // namespace

void R2Settings::registerIn(PageRegistry& registry)
{
    namespace Sections = settings::SettingsSections;
    // The factory takes the workspace and services from the navigator it is given. The page's
    // coroutines use them by reference, so they have to outlive both the page and any work it
    // started.
    registry.settingsSections().addGroup(Sections::storageAndBackups,
                                         {QStringLiteral("mediaHosting"), 30, [](Navigator& navigator) -> QWidget* {
                                              PlatformServices& services = navigator.services();
                                              return new R2Settings(navigator.workspace(), services.secrets(),
                                                                    services.http(), services.wallClock());
                                          }});
}

// A null clock falls back to the system clock. Members are initialised in the order the class
// declares them, and m_mediaLayout is built on m_media, so m_media has to stay declared before it.
R2Settings::R2Settings(Workspace& workspace, SecretStore& keyring, HttpClient& http, std::shared_ptr<const WallClock> clock,
                       QWidget* parent)
    : StudioGroupBox(QStringLiteral("Instagram media hosting"), parent)
    , m_workspace(workspace)
    , m_keyring(keyring)
    , m_http(http)
    , m_clock(clock ? std::move(clock) : systemWallClock())
    , m_column(new QWidget)
    , m_account(entry(QStringLiteral("Cloudflare account ID"), false))
    , m_bucket(entry(QStringLiteral("R2 bucket"), false))
    , m_jurisdiction(new StudioLabeledChoice(QStringLiteral("Jurisdiction"),
                                             {QStringLiteral("default"), QStringLiteral("eu"), QStringLiteral("us"),
                                              QStringLiteral("fedramp")},
                                             jurisdictionLabel))
    , m_key(entry(QStringLiteral("S3 Access Key ID"), true))
    , m_secret(entry(QStringLiteral("S3 Secret Access Key"), true))
    , m_save(new StudioButton(QStringLiteral("Save R2 connection")))
    , m_test(new StudioButton(QStringLiteral("Test connection")))
    , m_disconnect(new StudioButton(QStringLiteral("Disconnect")))
    , m_dashboard(new StudioExternalLink(QStringLiteral("Cloudflare R2"), [] {
        QUrl address = ServiceEndpoints::base(ServiceEndpoints::Service::r2Dashboard);
        address.setPath(QStringLiteral("/"));
        // The `:account` part is sent literally; the account ID typed in the form is not filled
        // in.
        address.setQuery(QStringLiteral("to=/:account/r2/overview"));
        return address;
    }()))
    , m_upload(new StudioButton(QStringLiteral("Upload image or video…"), QStringLiteral("square.and.arrow.up")))
    , m_media(new QWidget)
    , m_mediaLayout(new QVBoxLayout(m_media))
    , m_progress(new QProgressBar)
{
    setObjectName(QStringLiteral("settings.group.mediaHosting"));
    // As tall as its content: a section with room to spare leaves it below the group.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_jurisdiction->setObjectName(QStringLiteral("r2.jurisdiction"));
    m_jurisdiction->setSelection(QStringLiteral("default"));
    m_save->setObjectName(QStringLiteral("r2.save"));
    m_test->setObjectName(QStringLiteral("r2.test"));
    m_disconnect->setObjectName(QStringLiteral("r2.disconnect"));
    m_dashboard->setObjectName(QStringLiteral("r2.dashboard"));
    m_upload->setObjectName(QStringLiteral("r2.upload"));
    m_media->setObjectName(QStringLiteral("r2.media"));
    m_progress->setObjectName(QStringLiteral("r2.progress"));
    // An equal minimum and maximum makes Qt draw a moving busy bar, as the work here reports no
    // percentage.
    m_progress->setRange(0, 0);
    m_progress->setMaximumWidth(120);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(QStringLiteral("Working"));

    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(studioSecondaryLabel(
        QStringLiteral("Use a private Cloudflare R2 bucket to publish attached Instagram images."), {}, StudioTextWrap::words));
    auto* help = new SetupHelpLink(QStringLiteral("Instagram media hosting help"), QStringLiteral("media-hosting"),
                                   QStringLiteral("Instagram media hosting help"));
    help->setObjectName(QStringLiteral("r2.help"));
    column->addWidget(help, 0, Qt::AlignLeft);
    column->addWidget(titled(m_account));
    column->addWidget(titled(m_bucket));
    column->addWidget(m_jurisdiction);
    column->addWidget(titled(m_key));
    column->addWidget(titled(m_secret));
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(m_save);
    actions->addWidget(m_test);
    actions->addWidget(m_disconnect);
    actions->addStretch(1);
    actions->addWidget(m_dashboard);
    column->addLayout(actions);
    column->addWidget(m_upload, 0, Qt::AlignLeft);
    m_mediaLayout->setContentsMargins(0, 0, 0, 0);
    m_mediaLayout->setSpacing(6);
    column->addWidget(m_media);
    column->addWidget(m_progress, 0, Qt::AlignLeft);
    contentLayout()->addWidget(m_column);

    // Kept as a replaceable function so the dialog can be swapped out. An empty path means nothing
    // was chosen, and upload() then stops.
    chooseFile = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Upload image or video"), QString(),
                                            QStringLiteral("Media (*.webm *.png *.jpg *.jpeg *.webp *.mp4 *.mov)"));
    };

    connect(m_save, &QPushButton::clicked, this, &R2Settings::save);
    connect(m_test, &QPushButton::clicked, this, [this] {
        // Asked for before test() runs, because start() disables the whole column at once and a
        // disabled button loses the keyboard focus.
        returnFocusWhenEnabled(*m_test);
        test();
    });
    connect(m_disconnect, &QPushButton::clicked, this, &R2Settings::disconnectBucket);
    connect(m_upload, &QPushButton::clicked, this, &R2Settings::upload);
    // The list follows the uploads' records; rows are rebuilt after the change, never inside it,
    // once for the changes of one turn of the event loop.
    connect(&m_workspace, &Workspace::recordsChanged, this, [this] {
        if (m_mediaQueued || !changeReaches(m_workspace.lastRecordsChange(), {}, {}, {RecordKind::r2Object}))
            return;
        m_mediaQueued = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the rebuild, so a change arriving while the rows are being made
            // queues another pass instead of being dropped.
            m_mediaQueued = false;
            rebuildMedia();
        });
    });
    refresh();
    rebuildMedia();
}

QList<QPushButton*> R2Settings::linkButtons() const
{
    QList<QPushButton*> buttons;
    for (QPushButton* button : m_media->findChildren<QPushButton*>()) {
        // Rows replaced by rebuildMedia() remain children until their deferred deletion runs; the
        // mark keeps their buttons out of the result.
        if (!button->property("r2Removed").toBool())
            buttons << button;
    }
    return buttons;
}

void R2Settings::showEvent(QShowEvent* event)
{
    StudioGroupBox::showEvent(event);
    // Qt sends this event whenever the group becomes visible, so the keyring is read then and not
    // while the page is being constructed.
    load();
}

void R2Settings::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

void R2Settings::refresh()
{
    const bool connected = m_current.has_value();
    // Disabling the column disables everything inside it, so this one line locks the fields and
    // buttons while work runs.
    m_column->setEnabled(!m_busy);
    m_test->setVisible(connected);
    m_disconnect->setVisible(connected);
    m_upload->setVisible(connected);
    m_media->setVisible(connected);
    m_progress->setVisible(m_busy);
}

void R2Settings::rebuildMedia()
{
    for (QWidget* row : m_media->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // deleteLater() frees a row only once control is back in the event loop, which matters
        // when the rebuild follows a click in that very row. Until then the old row is hidden and
        // its buttons are marked, so neither the user nor linkButtons() meets it beside its
        // replacement.
        for (QPushButton* button : row->findChildren<QPushButton*>())
            button->setProperty("r2Removed", true);
        row->hide();
        row->deleteLater();
    }
    // Checked after the old rows are cleared, so disconnecting leaves an empty list.
    if (!m_current)
        return;
    int listed = 0;
    const QList<WorkspaceRecord> objects =
        pickedOrListedRecords(m_workspace, {{.kind = RecordKind::r2Object, .scheduleStates = {}, .longFormStates = {}}});
    for (const WorkspaceRecord& record : objects) {
        // Only rows that match the current bucket count towards the limit; records of another
        // bucket are passed over without using up a place.
        if (listed == mediaRows)
            break;
        if (!isR2ObjectOf(record, *m_current))
            continue;
        ++listed;
        auto* row = new QWidget(m_media);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* name = new QLabel(record[RecordField::name]);
        // File names are shown literally: one such as "<b>a</b>.png" would otherwise be taken for
        // rich text.
        name->setTextFormat(Qt::PlainText);
        line->addWidget(name);
        line->addStretch(1);
        auto* copy = new StudioButton(QStringLiteral("Copy temporary link"));
        copy->setAccessibleName(QStringLiteral("Copy temporary link to ") + record[RecordField::name]);
        line->addWidget(copy);
        // The key is copied for the handler, as the records are gone once this method returns.
        const QString key = record[QStringLiteral("key")];
        connect(copy, &QPushButton::clicked, this, [this, key] { copyLink(key); });
        m_mediaLayout->addWidget(row);
    }
}

void R2Settings::start(QCoro::Task<void> work, QString notice, std::function<void(R2Settings&)> succeeded)
{
    // The lambda captures nothing and takes all it needs as parameters. Parameters are kept in the
    // coroutine's frame, while captures would vanish with the lambda object when start() returns.
    auto running = [](QPointer<R2Settings> page, Workspace& workspace, QCoro::Task<void> work, QString notice,
                      std::function<void(R2Settings&)> succeeded) -> QCoro::Task<void> {
        std::optional<QString> failure;
        try {
            co_await std::move(work);
        } catch (const std::exception& error) {
            failure = errorDescription(error);
        }
        // Reported before the page is looked at, so the user learns the outcome even if the
        // settings were closed meanwhile.
        if (failure)
            workspace.setError(*failure);
        else if (!notice.isEmpty())
            workspace.setNotice(notice);
        if (!page)
            co_return;
        // The order matters: the callback updates m_current first, then setBusy() shows or hides
        // controls by it and rebuildMedia() lists by it. The signal comes last, when the page is
        // in its final state.
        if (!failure && succeeded)
            succeeded(*page);
        page->setBusy(false);
        page->rebuildMedia();
        Q_EMIT page->settled();
    };
    // Set before the coroutine is called, because a QCoro task starts running at once and may
    // finish without ever suspending; setting it afterwards would leave the page locked.
    setBusy(true);
    QCoro::connect(running(QPointer<R2Settings>(this), m_workspace, std::move(work), std::move(notice), std::move(succeeded)),
                   this, [] {});
}

void R2Settings::load()
{
    // Carries the result from the coroutine to the callback; it is shared because both outlive
    // this call.
    auto found = std::make_shared<std::optional<R2Profile>>();
    auto reading = [](SecretStore& keyring, std::shared_ptr<std::optional<R2Profile>> found) -> QCoro::Task<void> {
        *found = co_await R2Profile::saved(keyring);
    };
    start(reading(m_keyring, found), {}, [found](R2Settings& page) {
        // Without a saved profile the page turns to disconnected, but the text in the fields is
        // left alone. The saved keys are never put into their fields.
        page.m_current = *found ? std::optional((*found)->configuration) : std::nullopt;
        if (*found) {
            page.m_account->setText((*found)->configuration.accountId);
            page.m_bucket->setText((*found)->configuration.bucket);
            page.m_jurisdiction->setSelection((*found)->configuration.jurisdiction);
        }
    });
}

void R2Settings::save()
{
    if (m_busy)
        return;
    // The account ID is trimmed and lowercased, so " AB12 " becomes "ab12"; the bucket is only
    // trimmed. The comparison with the saved profile uses these cleaned values.
    const R2Configuration location{m_account->text().trimmed().toLower(), m_bucket->text().trimmed(),
                                   m_jurisdiction->selection().toString()};
    auto saving = [](SecretStore& keyring, R2Configuration location, QString key, QString secret) -> QCoro::Task<void> {
        const std::optional<R2Profile> saved = co_await R2Profile::saved(keyring);
        // Empty key fields keep the saved pair, but only for the same bucket in the same place.
        const bool same = saved && saved->configuration == location;
        // Each key field is decided separately: for the same bucket, typing only a new secret
        // keeps the saved access key ID and replaces the secret.
        const R2Profile profile{location, key.isEmpty() && same ? saved->accessKeyId : key.trimmed(),
                                secret.isEmpty() && same ? saved->secretAccessKey : secret.trimmed()};
        co_await profile.save(keyring, true);
    };
    start(saving(m_keyring, location, m_key->text(), m_secret->text()), QStringLiteral("R2 connection saved"),
          [location](R2Settings& page) {
              // Runs only on success, so after a failed save the typed keys are still there to try
              // again.
              page.m_current = location;
              page.m_key->clear();
              page.m_secret->clear();
          });
}

void R2Settings::test()
{
    if (m_busy)
        return;
    auto testing = [](SecretStore& keyring, HttpClient& http, std::shared_ptr<const WallClock> clock) -> QCoro::Task<void> {
        const R2Profile profile = co_await savedProfile(keyring);
        R2Client client(profile, http, clock);
        co_await client.test();
    };
    start(testing(m_keyring, m_http, m_clock), QStringLiteral("R2 read, write, and cleanup worked"));
}

void R2Settings::disconnectBucket()
{
    if (m_busy)
        return;
    // The configuration is dropped only once the keyring entry is removed; if that fails, the page
    // still shows the connection.
    start(R2Profile::remove(m_keyring), {}, [](R2Settings& page) { page.m_current.reset(); });
}

void R2Settings::upload()
{
    if (m_busy || !chooseFile)
        return;
    const QString path = chooseFile();
    if (path.isEmpty())
        return;
    auto uploading = [](SecretStore& keyring, HttpClient& http, std::shared_ptr<const WallClock> clock, Workspace& workspace,
                        QString path) -> QCoro::Task<void> {
        const R2Profile profile = co_await savedProfile(keyring);
        R2Client client(profile, http, clock);
        const R2Client::Media media = co_await client.upload(path);
        // Recorded only after the upload has finished, together with the bucket's configuration,
        // by which rebuildMedia() later picks out the objects of the current connection.
        saveR2Media(workspace, media, profile.configuration);
    };
    start(uploading(m_keyring, m_http, m_clock, m_workspace, path), QStringLiteral("Media uploaded to R2"));
}

void R2Settings::copyLink(const QString& key)
{
    if (m_busy)
        return;
    auto copying = [](SecretStore& keyring, HttpClient& http, std::shared_ptr<const WallClock> clock,
                      QString key) -> QCoro::Task<void> {
        const R2Profile profile = co_await savedProfile(keyring);
        // The link is made anew for each click from the profile saved at that moment, and nothing
        // is awaited for it.
        const QUrl link = R2Client(profile, http, clock).link(key);
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        // The fully encoded form keeps escapes such as "%20", which the default text form may turn
        // back into a plain space and so break the pasted link.
        clipboard->setText(link.toString(QUrl::FullyEncoded));
    };
    start(copying(m_keyring, m_http, m_clock, key), QStringLiteral("Two-hour media link copied"));
}

} // namespace quillmere::media
