#pragma once
// The choices a draft does not carry but its platform needs before a plan can be made, shown by
// the publication review while it has no plan: Instagram's image hosting (the attached picture,
// hosted in the writer's R2 bucket, or a public image address, which then goes out in the attached
// picture's place; without a bucket, the way to Settings where one is saved; a Reel only says where
// its video goes), Reddit's subreddit and flair,
// and TikTok's panel of the connected creator (title and image address of a photo post, caption,
// privacy, interaction switches, disclosures and the music consent, with links to TikTok's policy
// pages). X and LinkedIn have none. The fields refuse nothing themselves: the review checks what
// they hold, and they keep it when the review refuses.

#include "publishing/SocialPublishPlan.h"
#include "publishing/r2/R2Profile.h"
#include "publishing/tiktok/TikTokReview.h"
#include "workspace/WorkspaceRecord.h"

#include <QWidget>

#include <optional>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace quillmere {
class StudioExternalLink;
class StudioLabeledChoice;
class StudioToggle;
} // namespace quillmere

namespace quillmere::publishing {

class ReviewPlatformFields final : public QWidget {
    Q_OBJECT
public:
    // `mediaFile` is the draft's attached file in the workspace, when it has one.
    ReviewPlatformFields(const WorkspaceRecord& draft, std::optional<QString> mediaFile, QWidget* parent = nullptr);

    // Whether the draft's platform asks for anything here (Instagram, Reddit, TikTok).
    static bool asksForFields(const WorkspaceRecord& draft);

    // Instagram: the saved R2 bucket, or none when R2 is not set up.
    void setR2(std::optional<R2Configuration> r2);
    // TikTok: the creator's posting options; the panel replaces the loading line.
    void setCreator(const TikTokCreator& creator);
    // TikTok: the posting options could not be loaded; nothing is shown.
    void setCreatorFailed();
    const std::optional<TikTokCreator>& creator() const { return m_creator; }

    // What the review hands on: the typed address, subreddit and flair, the R2 switch, and for
    // TikTok a copy of the TikTok choices.
    SocialPublishOptions options() const;
    // TikTok needs the creator's options and the music consent before it can be reviewed.
    bool readyForReview() const;
    // The first control the writer fills in, for the focus; none when there is none.
    QWidget* firstField() const;

Q_SIGNALS:
    // A choice changed (readyForReview may have).
    void changed();
    // Return was pressed in a one-line field.
    void submitted();
    // Instagram: the writer asked for the settings where the R2 bucket is saved.
    void openStorageSettings();

private:
    QLineEdit* lineField(const QString& name, const QString& label, const QString& placeholder);
    void buildInstagram();
    void buildAttachedPicture();
    void buildReddit();
    void buildTikTok(const TikTokCreator& creator);
    StudioToggle* tikTokSwitch(const QString& name, const QString& label, bool* value, bool disabled);
    void refreshInstagram();
    void fitCaption();

    WorkspaceRecord m_draft;
    std::optional<QString> m_mediaFile;
    SocialPlatform m_platform;
    QVBoxLayout* m_layout;

    QFormLayout* m_form = nullptr;
    QLineEdit* m_imageURL = nullptr;
    QLineEdit* m_subreddit = nullptr;
    QLineEdit* m_flair = nullptr;
    StudioToggle* m_useR2 = nullptr;
    QLabel* m_reelNote = nullptr;
    QWidget* m_noBucket = nullptr;
    QLabel* m_addressNote = nullptr;
    std::optional<R2Configuration> m_r2;
    // Whether the saved bucket has been looked for yet.
    bool m_r2Known = false;

    TikTokReviewOptions m_tiktok;
    std::optional<TikTokCreator> m_creator;
    QWidget* m_loading = nullptr;
    QWidget* m_panel = nullptr;
    QLineEdit* m_title = nullptr;
    QPlainTextEdit* m_caption = nullptr;
    StudioLabeledChoice* m_privacy = nullptr;
    StudioExternalLink* m_brandedLink = nullptr;
    QWidget* m_first = nullptr;
};

} // namespace quillmere::publishing
