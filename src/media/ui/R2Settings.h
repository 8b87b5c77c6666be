#pragma once
// The settings group where the writer connects a private Cloudflare R2 bucket for Instagram media:
// save or replace the connection, test it, disconnect it, upload a file by hand and copy a two-hour
// link to a recent upload. The key fields are never filled from the saved connection: the saved
// key pair is read afresh from the keyring for each action and never kept by the page. Outcomes go
// to the workspace's notice and error.

#include "base/WallClock.h"
#include "design/controls/StudioGroupBox.h"
#include "publishing/r2/R2Profile.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace quillmere {

class HttpClient;
class PageRegistry;
class SecretStore;
class StudioExternalLink;
class StudioLabeledChoice;
class Workspace;

namespace media {

class R2Settings final : public StudioGroupBox {
    Q_OBJECT
public:
    static constexpr int mediaRows = 10;

    R2Settings(Workspace& workspace, SecretStore& keyring, HttpClient& http, std::shared_ptr<const WallClock> clock,
               QWidget* parent = nullptr);

    // Lists the group in the settings page's "Storage & backups" section.
    static void registerIn(PageRegistry& registry);

    // Asks for the file to upload; empty when the writer cancels. A file-open panel by default.
    std::function<QString()> chooseFile;

    // The saved connection's location as last loaded or saved; none when nothing is saved.
    const std::optional<R2Configuration>& current() const { return m_current; }
    bool busy() const { return m_busy; }

    QLineEdit* accountField() const { return m_account; }
    QLineEdit* bucketField() const { return m_bucket; }
    StudioLabeledChoice* jurisdictionChoice() const { return m_jurisdiction; }
    QLineEdit* keyField() const { return m_key; }
    QLineEdit* secretField() const { return m_secret; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* testButton() const { return m_test; }
    QPushButton* disconnectButton() const { return m_disconnect; }
    QPushButton* uploadButton() const { return m_upload; }
    StudioExternalLink* dashboardLink() const { return m_dashboard; }
    // The "Copy temporary link" buttons of the listed uploads, newest first.
    QList<QPushButton*> linkButtons() const;

Q_SIGNALS:
    // After a load, save, test, disconnect, upload or link copy ended, whatever its outcome.
    void settled();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void save();
    void test();
    void disconnectBucket();
    void upload();
    void copyLink(const QString& key);
    // Runs one action of the page: busy while it runs; then its failure to the workspace's error, or
    // `notice` (when not empty) to its notice and `succeeded` on the page if it is still there.
    void start(QCoro::Task<void> work, QString notice, std::function<void(R2Settings&)> succeeded = {});
    void setBusy(bool busy);
    void refresh();
    void rebuildMedia();

    Workspace& m_workspace;
    SecretStore& m_keyring;
    HttpClient& m_http;
    std::shared_ptr<const WallClock> m_clock;
    std::optional<R2Configuration> m_current;
    bool m_busy = false;
    bool m_mediaQueued = false;

    QWidget* m_column;
    QLineEdit* m_account;
    QLineEdit* m_bucket;
    StudioLabeledChoice* m_jurisdiction;
    QLineEdit* m_key;
    QLineEdit* m_secret;
    QPushButton* m_save;
    QPushButton* m_test;
    QPushButton* m_disconnect;
    StudioExternalLink* m_dashboard;
    QPushButton* m_upload;
    QWidget* m_media;
    QVBoxLayout* m_mediaLayout;
    QProgressBar* m_progress;
};

} // namespace media
} // namespace quillmere
