/*
 * Collects the extra choices a post needs before its review on Instagram, Reddit or TikTok.
 * Instagram and Reddit inputs are built in the constructor, while TikTok's wait behind a loading
 * line until setCreator brings the account's options. The bucket arrives separately through setR2
 * and reshapes the Instagram form. TikTok's title, caption, privacy and switches are written into
 * m_tiktok as they change, while the remaining inputs are read from their widgets when options()
 * is called.
 */
#include "publishing/ui/ReviewPlatformFields.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioExternalLink.h"
#include "design/controls/StudioIconLabel.h"
#include "design/controls/StudioLabeledChoice.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"
#include "model/PostFormat.h"
#include "publishing/PostVideo.h"
#include "publishing/ui/ReviewParts.h"
#include "workspace/RecordKinds.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

namespace quillmere::publishing {
namespace {

const QString tikTokSite = QStringLiteral("https://www.tiktok.com/");
const QString musicUsagePath = QStringLiteral("legal/page/global/music-usage-confirmation/en");
const QString brandedPolicyPath = QStringLiteral("legal/page/global/bc-policy/en");

// A draft without a platform counts as X, which has no fields here, so the widget stays empty for
// it.
SocialPlatform platformOf(const WorkspaceRecord& draft)
{
    return draft.platform().value_or(SocialPlatform::x);
}

QFormLayout* formLayout()
{
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(10);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

} // namespace

// Decides the platform once; later calls rely on m_platform. The TikTok title is cut at 90 UTF-16
// units: when an emoji takes units 90 and 91, the cut leaves half of it at the end, and dropping
// that half gives a title of 89 units.
ReviewPlatformFields::ReviewPlatformFields(const WorkspaceRecord& draft, std::optional<QString> mediaFile, QWidget* parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_mediaFile(std::move(mediaFile))
    , m_platform(platformOf(draft))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("review.fields"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    if (m_platform == SocialPlatform::instagram) {
        buildInstagram();
    } else if (m_platform == SocialPlatform::reddit) {
        buildReddit();
    } else if (m_platform == SocialPlatform::tiktok) {
        // The title and caption are the draft's until the writer changes them, even when the
        // creator's options never come.
        m_tiktok.title = draft.title().left(90);
        // A cut through a character's surrogate pair drops that character whole.
        if (!m_tiktok.title.isEmpty() && m_tiktok.title.back().isHighSurrogate())
            m_tiktok.title.chop(1);
        m_tiktok.caption = draft.body();
        auto* loading = new QWidget;
        loading->setObjectName(QStringLiteral("review.tiktok.loading"));
        auto* row = new QHBoxLayout(loading);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(studioMutedLabel(QStringLiteral("Loading TikTok posting options…"), StudioTextStyle::callout));
        row->addStretch(1);
        m_loading = loading;
        m_layout->addWidget(m_loading);
    }
}

// Lists the platforms for which the constructor builds something; a platform added there has to be
// added here too.
bool ReviewPlatformFields::asksForFields(const WorkspaceRecord& draft)
{
    const SocialPlatform platform = platformOf(draft);
    return platform == SocialPlatform::instagram || platform == SocialPlatform::reddit || platform == SocialPlatform::tiktok;
}

// The first field made becomes the target of firstField, so the order of calls decides it. Return
// in the field triggers submitted.
QLineEdit* ReviewPlatformFields::lineField(const QString& name, const QString& label, const QString& placeholder)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setAccessibleName(label);
    edit->setPlaceholderText(placeholder);
    studioInput(edit);
    connect(edit, &QLineEdit::returnPressed, this, &ReviewPlatformFields::submitted);
    if (!m_first)
        m_first = edit;
    return edit;
}

// Builds one of two forms. A draft that needs a native video gets just a note, so the switch and
// address field are not created; otherwise it gets both. m_form is kept because refreshInstagram
// hides and shows whole rows through it.
void ReviewPlatformFields::buildInstagram()
{
    auto* form = formLayout();
    m_form = form;
    if (needsNativePostVideo(m_draft)) {
        // A Reel's video goes through the writer's R2 bucket: the note says so, or where to set it up.
        m_reelNote = studioMutedLabel(QString(), StudioTextStyle::callout, StudioTextWrap::words);
        m_reelNote->setObjectName(QStringLiteral("review.reelNote"));
        form->addRow(m_reelNote);
    } else {
        if (m_mediaFile)
            buildAttachedPicture();
        m_useR2 = new StudioToggle(QStringLiteral("Host the attached image in my R2 bucket"));
        m_useR2->setObjectName(QStringLiteral("review.useR2"));
        // Rows are refreshed first, so a listener to changed sees a form that already fits the
        // switch.
        connect(m_useR2, &QAbstractButton::toggled, this, [this] {
            refreshInstagram();
            Q_EMIT changed();
        });
        form->addRow(m_useR2);
        const QString label = QStringLiteral("Public HTTPS JPEG URL");
        m_imageURL = lineField(QStringLiteral("review.imageURL"), label, QStringLiteral("https://example.com/photo.jpg"));
        form->addRow(label, m_imageURL);
        if (m_mediaFile) {
            // An address typed beside an attached picture wins: the writer reads that here.
            m_addressNote = studioMutedLabel(
                QStringLiteral("Instagram posts the picture at this address in place of the attached one."),
                StudioTextStyle::callout, StudioTextWrap::words);
            m_addressNote->setObjectName(QStringLiteral("review.addressReplaces"));
            form->addRow(QString(), m_addressNote);
            connect(m_imageURL, &QLineEdit::textChanged, this, &ReviewPlatformFields::refreshInstagram);
        }
    }
    m_layout->addLayout(form);
    refreshInstagram();
}

// Needs m_mediaFile to hold a path, which buildInstagram checks. Its widgets go straight into
// m_layout, and the form is added after this returns, so they stand above it.
void ReviewPlatformFields::buildAttachedPicture()
{
    // The picture the draft carries, as it would go out, above the choice of how it goes out.
    auto* picture = new ReviewMedia(*m_mediaFile, false);
    picture->setObjectName(QStringLiteral("review.attachedImage"));
    picture->setAccessibleName(QStringLiteral("Attached picture"));
    m_layout->addWidget(picture, 0, Qt::AlignLeading);
    // Without a bucket the attached picture cannot go out from here: the way to save one.
    m_noBucket = new QWidget;
    m_noBucket->setObjectName(QStringLiteral("review.noBucket"));
    auto* column = new QVBoxLayout(m_noBucket);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QLabel* said = studioMutedLabel(
        QStringLiteral("The attached picture can be posted from this computer once an R2 storage bucket is saved."),
        StudioTextStyle::callout, StudioTextWrap::words);
    said->setObjectName(QStringLiteral("review.noBucketNote"));
    column->addWidget(said);
    auto* open = new StudioButton(QStringLiteral("Open Storage & backups"), QStringLiteral("externaldrive"));
    open->setObjectName(QStringLiteral("review.openStorage"));
    open->setAutoDefault(true);
    connect(open, &QPushButton::clicked, this, &ReviewPlatformFields::openStorageSettings);
    column->addWidget(open, 0, Qt::AlignLeading);
    m_noBucket->hide();
    m_layout->addWidget(m_noBucket);
}

void ReviewPlatformFields::buildReddit()
{
    auto* form = formLayout();
    const QString subreddit = QStringLiteral("Subreddit (r/example)");
    const QString flair = QStringLiteral("Flair ID (optional)");
    m_subreddit = lineField(QStringLiteral("review.subreddit"), subreddit, QStringLiteral("r/example"));
    m_flair = lineField(QStringLiteral("review.flair"), flair, QString());
    form->addRow(subreddit, m_subreddit);
    form->addRow(flair, m_flair);
    m_layout->addLayout(form);
}

// m_r2Known tells "not answered yet" from "answered: no bucket", since m_r2 is empty in both
// cases; the hint to save a bucket waits for the second. The refresh comes before the signal so
// that a listener reading options() gets the new state.
void ReviewPlatformFields::setR2(std::optional<R2Configuration> r2)
{
    m_r2 = std::move(r2);
    m_r2Known = true;
    refreshInstagram();
    Q_EMIT changed();
}

// Recomputes the visible rows from the bucket, the file, the switch and the typed address. With a
// file and a bucket, the switch off and an address typed, it shows the switch, the address and the
// note; turning the switch on hides the latter two.
void ReviewPlatformFields::refreshInstagram()
{
    if (m_platform != SocialPlatform::instagram)
        return;
    if (m_reelNote) {
        m_reelNote->setText(m_r2 ? QStringLiteral("Quillmere uploads the attached MP4 through your R2 bucket. Instagram "
                                                  "processes it before publishing the Reel.")
                                 : QStringLiteral("Set up R2 under Settings → Storage & backups → Instagram media hosting."));
        // The Reel form has no switch or address row, so the code below would use widgets that
        // were not made.
        return;
    }
    // The switch only where there is a bucket and a file to host; without it the address is asked.
    const bool canHost = m_r2 && m_mediaFile;
    // Unchecking emits toggled, which runs this method again and emits changed. The nested run
    // finds the switch off and does not uncheck it again; this one then repeats the same row
    // settings.
    if (!canHost && m_useR2->isChecked())
        m_useR2->setChecked(false);
    m_form->setRowVisible(m_useR2, canHost);
    m_form->setRowVisible(m_imageURL, !m_useR2->isChecked());
    if (m_noBucket)
        m_noBucket->setVisible(m_r2Known && !m_r2);
    if (m_addressNote)
        m_form->setRowVisible(m_addressNote, !m_useR2->isChecked() && !m_imageURL->text().trimmed().isEmpty());
}

// Ties a switch to one bool of m_tiktok. The handler keeps the pointer, so value must live as long
// as the switch does, as the members of m_tiktok do.
StudioToggle* ReviewPlatformFields::tikTokSwitch(const QString& name, const QString& label, bool* value, bool disabled)
{
    auto* toggle = new StudioToggle(label);
    toggle->setObjectName(QStringLiteral("review.tiktok.") + name);
    toggle->setAccessibleName(label);
    toggle->setChecked(*value);
    // A switch the creator's account does not allow keeps whatever it holds.
    toggle->setEnabled(!disabled);
    connect(toggle, &QAbstractButton::toggled, this, [this, value](bool on) {
        *value = on;
        // The link is made after the switches, hence the check. The handler is shared, so each
        // switch sets the link's visibility from branded, not from its own value.
        if (m_brandedLink)
            m_brandedLink->setVisible(m_tiktok.branded);
        Q_EMIT changed();
    });
    return toggle;
}

// The first options to arrive win: once m_panel exists, a later call returns at once and the
// writer's edits stay. m_creator is stored before changed goes out because readyForReview looks at
// it.
void ReviewPlatformFields::setCreator(const TikTokCreator& creator)
{
    if (m_platform != SocialPlatform::tiktok || m_panel)
        return;
    m_creator = creator;
    if (m_loading)
        m_loading->hide();
    buildTikTok(creator);
    Q_EMIT changed();
}

// Leaves m_creator as it was, so without options readyForReview stays false. No panel is made,
// which means a later setCreator can still build it.
void ReviewPlatformFields::setCreatorFailed()
{
    if (m_loading)
        m_loading->hide();
    Q_EMIT changed();
}

// Builds the panel from the creator's options and from the title and caption the constructor took
// from the draft. Inputs get their starting values before their signals are connected, so filling
// them in does not count as an edit by the writer.
void ReviewPlatformFields::buildTikTok(const TikTokCreator& creator)
{
    auto* panel = new StudioSurface(14);
    panel->setObjectName(QStringLiteral("review.tiktok"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* name = new StudioIconLabel(std::nullopt, creator.name);
    name->setObjectName(QStringLiteral("review.tiktok.creator"));
    column->addWidget(name);
    if (m_mediaFile)
        column->addWidget(new ReviewMedia(*m_mediaFile, m_draft.postFormat() == PostFormat::video));

    auto* form = formLayout();
    // Anything that is not a video counts as a photo, which brings a title field and leaves out
    // the Duet, Stitch and AI switches further down.
    const bool photo = m_draft.postFormat() != PostFormat::video;
    if (photo) {
        const QString titleLabel = QStringLiteral("Photo title");
        m_title = lineField(QStringLiteral("review.tiktok.title"), titleLabel, QString());
        m_title->setText(m_tiktok.title);
        connect(m_title, &QLineEdit::textChanged, this, [this](const QString& text) { m_tiktok.title = text; });
        form->addRow(titleLabel, m_title);
        // Without managed media the picture has to be given by address; otherwise this field is
        // not made and options() has no address to copy.
        if (!creator.usesManagedMedia) {
            const QString urlLabel = QStringLiteral("Image URL on your verified domain");
            m_imageURL = lineField(QStringLiteral("review.tiktok.imageURL"), urlLabel, QStringLiteral("https://"));
            form->addRow(urlLabel, m_imageURL);
        }
    }
    const QString captionLabel = QStringLiteral("Caption");
    m_caption = new QPlainTextEdit;
    m_caption->setObjectName(QStringLiteral("review.tiktok.caption"));
    m_caption->setAccessibleName(captionLabel);
    m_caption->setTabChangesFocus(true);
    m_caption->setPlainText(m_tiktok.caption);
    studioInput(m_caption);
    connect(m_caption, &QPlainTextEdit::textChanged, this, [this] {
        m_tiktok.caption = m_caption->toPlainText();
        fitCaption();
    });
    if (!m_first)
        m_first = m_caption;
    form->addRow(captionLabel, m_caption);
    column->addLayout(form);
    fitCaption();

    // The empty entry stands first and is the one selected, shown as "Choose privacy", so no level
    // is picked for the writer. Two codes from the creator thus make three choices, and a code
    // without a label is shown as it is.
    QVariantList levels{QString()};
    for (const QString& code : creator.privacy)
        levels << code;
    m_privacy = new StudioLabeledChoice(QStringLiteral("Who can see this post?"), levels, [](const QVariant& value) {
        const QString code = value.toString();
        if (code.isEmpty())
            return QStringLiteral("Choose privacy");
        const QString label = TikTokCreator::privacyLabel(code);
        return label.isEmpty() ? code : label;
    });
    m_privacy->setObjectName(QStringLiteral("review.tiktok.privacy"));
    m_privacy->setSelection(QString());
    connect(m_privacy, &StudioLabeledChoice::selectionChanged, this, [this](const QVariant& value) {
        m_tiktok.privacy = value.toString();
        Q_EMIT changed();
    });
    column->addWidget(m_privacy);

    column->addWidget(tikTokSwitch(QStringLiteral("comment"), QStringLiteral("Allow viewer replies"), &m_tiktok.comment,
                                   creator.commentDisabled));
    if (!photo) {
        column->addWidget(tikTokSwitch(QStringLiteral("duet"), QStringLiteral("Allow Duet"), &m_tiktok.duet,
                                       creator.duetDisabled));
        column->addWidget(tikTokSwitch(QStringLiteral("stitch"), QStringLiteral("Allow Stitch"), &m_tiktok.stitch,
                                       creator.stitchDisabled));
        column->addWidget(tikTokSwitch(QStringLiteral("aiGenerated"), QStringLiteral("AI-generated content"),
                                       &m_tiktok.aiGenerated, false));
    }
    column->addWidget(tikTokSwitch(QStringLiteral("yourBrand"), QStringLiteral("Promotes my own brand"),
                                   &m_tiktok.yourBrand, false));
    column->addWidget(tikTokSwitch(QStringLiteral("branded"), QStringLiteral("Branded content"), &m_tiktok.branded, false));
    column->addWidget(tikTokSwitch(QStringLiteral("consent"), QStringLiteral("I agree to TikTok’s Music Usage Confirmation"),
                                   &m_tiktok.consent, false));

    auto* links = new QHBoxLayout;
    links->setSpacing(18);
    links->addStretch(1);
    auto* music = new StudioExternalLink(QStringLiteral("Music Usage Confirmation"), QUrl(tikTokSite + musicUsagePath));
    music->setObjectName(QStringLiteral("review.tiktok.musicLink"));
    links->addWidget(music);
    m_brandedLink = new StudioExternalLink(QStringLiteral("Branded Content Policy"), QUrl(tikTokSite + brandedPolicyPath));
    m_brandedLink->setObjectName(QStringLiteral("review.tiktok.brandedLink"));
    m_brandedLink->setVisible(m_tiktok.branded);
    links->addWidget(m_brandedLink);
    links->addStretch(1);
    column->addLayout(links);

    // Marks the panel as built, which is what setCreator checks.
    m_panel = panel;
    m_layout->addWidget(m_panel);
}

// Counts wrapped lines over the text blocks, so one long paragraph that wraps to three counts as
// three. The count is held between 2 and 5: empty text gives 2, eight lines give 5. With a line
// spacing of 16, a document margin of 4 and no widget margins, three lines make 48 + 8 + 4 = 60.
void ReviewPlatformFields::fitCaption()
{
    if (!m_caption)
        return;
    // Two lines to start with, growing with the text up to five.
    const QFontMetrics metrics(m_caption->font());
    int lines = 0;
    for (QTextBlock block = m_caption->document()->begin(); block.isValid(); block = block.next())
        lines += block.layout() && block.layout()->lineCount() > 0 ? block.layout()->lineCount() : 1;
    lines = std::clamp(lines, 2, 5);
    const QMargins margins = m_caption->contentsMargins();
    const int height = lines * metrics.lineSpacing() + 2 * int(m_caption->document()->documentMargin())
        + margins.top() + margins.bottom() + 4;
    m_caption->setFixedHeight(height);
}

// Inputs that were not built leave their option at its default. The Instagram address is left out
// while hosting is on, so the two sources are not passed together; TikTok takes its address
// without looking at the switch. Typed text does not emit changed, so read this at the moment of
// use.
SocialPublishOptions ReviewPlatformFields::options() const
{
    SocialPublishOptions options;
    if (m_imageURL && (m_platform == SocialPlatform::tiktok || !m_useR2 || !m_useR2->isChecked()))
        options.imageURL = m_imageURL->text();
    if (m_subreddit)
        options.subreddit = m_subreddit->text();
    if (m_flair)
        options.flair = m_flair->text();
    options.useR2 = m_useR2 && m_r2 && m_mediaFile && m_useR2->isChecked();
    if (m_platform == SocialPlatform::tiktok)
        options.tiktok = m_tiktok;
    return options;
}

// TikTok is held back until the creator's options have come and the music consent is on; the other
// platforms have nothing to wait for here.
bool ReviewPlatformFields::readyForReview() const
{
    if (m_platform != SocialPlatform::tiktok)
        return true;
    return m_creator.has_value() && m_tiktok.consent;
}

QWidget* ReviewPlatformFields::firstField() const { return m_first; }

} // namespace quillmere::publishing
