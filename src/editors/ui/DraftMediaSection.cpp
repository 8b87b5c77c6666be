/*
 * Builds the draft's media controls once and then keeps them in step with DraftStudioState, which
 * is held by reference and must outlive the section. User actions change that state; its
 * draftChanged signal, or a direct call, runs refresh(), which takes what to show from
 * mediaLayout() and selectedMediaKind(). Attachment rows are replaced when their data differs and
 * are otherwise left alone. Attaching a video is asynchronous: attachVideoAt() fills m_attaching,
 * runAttach() waits for the copy and empties it again, and a filled m_attaching is what marks an
 * attach as running.
 */
#include "editors/ui/DraftMediaSection.h"

#include "base/Error.h"
#include "base/TaskFailure.h"
#include "design/controls/ActionRow.h"
#include "design/controls/RemoveLater.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioTextStyles.h"
#include "editors/DraftImageGeneration.h"
#include "editors/DraftStudioState.h"
#include "editors/ui/DraftImageActions.h"
#include "editors/ui/DraftImagePanel.h"
#include "editors/ui/DraftMediaSheet.h"
#include "platform/files/LocalImageFile.h"
#include "views/MediaFileChooser.h"
#include "views/PostPreviewParts.h"
#include "editors/ui/VideoCopyProgress.h"
#include "media/WorkspaceMedia.h"
#include "workspace/Workspace.h"
#include "workspace/RecordKinds.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace quillmere::editors {

namespace {

// Turns a recorded path into one that can be opened: a missing file or a folder gives nullopt,
// which the row shows as "File unavailable" in place of a preview.
std::optional<QString> existing(const std::optional<QString>& path)
{
    if (path && QFileInfo(*path).isFile())
        return path;
    return std::nullopt;
}

// No kind is the empty string, matching the picker's first choice, so a cleared selection shows
// "Choose image or video".
QVariant kindValue(std::optional<DraftMediaKind> kind) { return kind ? rawValue(*kind) : QString(); }

// "12.4 MB · 1:05 · 1080 × 1920": the attached video's size, length and shown frame size, each
// left out when the draft's video object lacks it.
QString videoDetails(const QJsonObject& video)
{
    // Each part is checked by itself, so a video with a length but no height still gets its
    // length. The C locale keeps the decimal point the same on every system.
    QStringList parts;
    const QJsonValue size = video.value(RecordField::size);
    if (size.isDouble() && size.toDouble() > 0)
        parts << QLocale::c().formattedDataSize(qint64(size.toDouble()), 1, QLocale::DataSizeSIFormat);
    const QJsonValue duration = video.value(QStringLiteral("duration"));
    if (duration.isDouble() && duration.toDouble() > 0) {
        // Rounded up, so a clip under one second shows 0:01 and not 0:00; 64.2 seconds becomes 65
        // and reads "1:05". There is no hours part: 3725 seconds reads "62:05".
        const int seconds = int(std::ceil(duration.toDouble()));
        parts << QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    // toInt() gives 0 for a missing or non-numeric value, so the test below drops the frame size
    // unless both sides are known.
    const int width = video.value(QStringLiteral("width")).toInt();
    const int height = video.value(QStringLiteral("height")).toInt();
    if (width > 0 && height > 0)
        parts << QStringLiteral("%1 × %2").arg(width).arg(height);
    return parts.join(QStringLiteral(" · "));
}

// Gives `control` the focus and scrolls the page so that it, with its ring, is in sight.
void focusInView(QWidget* control)
{
    control->setFocus(Qt::OtherFocusReason);
    // Climbs to the nearest enclosing scroll area and stops there; the margin of 20 leaves room
    // for the focus ring. Outside a scroll area the control just gets the focus.
    for (QWidget* above = control->parentWidget(); above; above = above->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(above)) {
            area->ensureWidgetVisible(control, 20, 20);
            return;
        }
    }
}

} // namespace

// Members are initialised in the order the header declares them, not the order of this list.
// m_imageBlock, m_coverFrame and m_attachRow must stay declared before the widgets that take them
// as parent.
DraftMediaSection::DraftMediaSection(DraftStudioState& state, QWidget* parent)
    : StudioSurface(14, parent)
    , m_state(state)
    , m_picker(new StudioChoicePicker(QStringLiteral("Media type"), {QString(), QStringLiteral("image"), QStringLiteral("video")},
                                      [](const QVariant& value) {
                                          const QString raw = value.toString();
                                          return raw.isEmpty() ? QStringLiteral("Choose image or video")
                                                               : raw.left(1).toUpper() + raw.mid(1);
                                      },
                                      {}, this))
    , m_imageActions(new DraftImageActions(state, this))
    , m_video(new StudioButton(QStringLiteral("Attach video…"), QStringLiteral("video"), this))
    , m_keep(new StudioButton(QString(), QStringLiteral("checkmark"), this))
    , m_imageBlock(new QWidget(this))
    , m_panel(new DraftImagePanel(state, m_imageBlock))
    , m_layout(new QVBoxLayout(this))
    , m_coverFrame(new QWidget(this))
    , m_coverTime(new QLineEdit(m_coverFrame))
    , m_attachRow(new QWidget(this))
    , m_attachLabel(nullptr)
    , m_attachBar(new QProgressBar(m_attachRow))
    , m_cancelAttach(new StudioButton(QStringLiteral("Cancel"), m_attachRow))
{
    m_layout->setContentsMargins(20, 20, 20, 20);
    m_layout->setSpacing(20);
    QLabel* heading = library::plainLabel(QStringLiteral("Media"), studioTextFont(StudioTextStyle::callout, QFont::DemiBold), this);
    heading->setAccessibleName(QStringLiteral("Media"));
    m_layout->addWidget(heading);

    // The picker and its action side by side while they fit, else stacked, 8 points apart.
    auto* pickerRow = new ActionRow(8, this);
    pickerRow->setObjectName(QStringLiteral("media.pickerRow"));
    pickerRow->addAction(m_picker);
    pickerRow->addAction(m_imageActions);
    pickerRow->addAction(m_video);
    // Packed at the leading edge: the action stands beside the picker, not out in the middle.
    m_layout->addWidget(pickerRow, 0, Qt::AlignLeft);

    // While a video is copied in: its name, how far the copy is, and Cancel.
    m_attachRow->setObjectName(QStringLiteral("media.attaching"));
    auto* attaching = new QHBoxLayout(m_attachRow);
    attaching->setContentsMargins(0, 0, 0, 0);
    attaching->setSpacing(10);
    m_attachLabel = library::mutedLabel(QString(), studioTextFont(StudioTextStyle::callout), m_attachRow);
    // Plain text, because the label will hold a file name, and a name with angle brackets could
    // otherwise be read as markup.
    m_attachLabel->setTextFormat(Qt::PlainText);
    attaching->addWidget(m_attachLabel, 1);
    m_attachBar->setRange(0, 100);
    m_attachBar->setAccessibleName(QStringLiteral("Video copy progress"));
    m_attachBar->setFixedWidth(180);
    attaching->addWidget(m_attachBar);
    m_cancelAttach->setAccessibleName(QStringLiteral("Cancel attaching the video"));
    attaching->addWidget(m_cancelAttach);
    // Hidden until refresh() finds an attach running.
    m_attachRow->setVisible(false);
    m_layout->addWidget(m_attachRow);

    const QFont callout = studioTextFont(StudioTextStyle::callout);
    m_twoNotice = library::mutedLabel(QStringLiteral("This draft has two attachments. Choose which one to keep before saving."), callout, this);
    m_twoNotice->setWordWrap(true);
    m_layout->addWidget(m_twoNotice);
    m_layout->addWidget(m_keep, 0, Qt::AlignLeft);
    m_replacement = library::mutedLabel(QString(), callout, this);
    m_layout->addWidget(m_replacement);

    auto* block = new QVBoxLayout(m_imageBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(8);
    QFont hintFont = font();
    hintFont.setPointSize(12);
    m_keyHint = library::mutedLabel(QStringLiteral("Add an OpenAI or Gemini key in Settings → API keys to generate images."), hintFont,
                                    m_imageBlock);
    m_keyHint->setWordWrap(true);
    block->addWidget(m_keyHint);
    block->addWidget(m_panel);
    // refresh() places the image row by this block and the video row by m_coverFrame, so both have
    // to be in m_layout before the first refresh and remain there.
    m_layout->addWidget(m_imageBlock);

    auto* cover = new QHBoxLayout(m_coverFrame);
    cover->setContentsMargins(0, 0, 0, 0);
    cover->setSpacing(10);
    cover->addWidget(library::plainLabel(QStringLiteral("Cover frame"), font(), m_coverFrame));
    m_coverTime->setPlaceholderText(QStringLiteral("Seconds"));
    m_coverTime->setAccessibleName(QStringLiteral("TikTok cover frame in seconds"));
    m_coverTime->setFixedWidth(100);
    studioInput(m_coverTime);
    cover->addWidget(m_coverTime);
    cover->addWidget(library::mutedLabel(QStringLiteral("seconds into the video"), font(), m_coverFrame));
    cover->addStretch();
    m_coverFrame->setToolTip(QStringLiteral("TikTok uses a frame from the video as its cover. Leave blank to use TikTok’s default."));
    m_layout->addWidget(m_coverFrame);

    connect(m_picker, &StudioChoicePicker::selectionChanged, this, [this](const QVariant& value) {
        chooseKind(fromRaw<DraftMediaKind>(value.toString()));
    });
    connect(m_imageActions, &DraftImageActions::panelToggled, this, &DraftMediaSection::refresh);
    connect(m_video, &QAbstractButton::clicked, this, &DraftMediaSection::attachVideo);
    connect(m_cancelAttach, &QAbstractButton::clicked, this, &DraftMediaSection::cancelAttach);
    // The kind is asked for at the time of the click, so the button keeps what is selected then;
    // without a selection it does nothing.
    connect(m_keep, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<DraftMediaKind> kind = selectedMediaKind(m_state))
            keepAttachment(m_state, *kind);
    });
    // textEdited fires for typing but not for setText(), so refresh() can write the field without
    // sending the value back into the state.
    connect(m_coverTime, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_state.setValue(RecordField::tiktokCoverTime, text); });
    connect(&m_state, &DraftStudioState::draftChanged, this, &DraftMediaSection::refresh);
    // Comes last because refresh() touches nearly every widget, among them the labels that are
    // created in this constructor's body and have no value before it.
    refresh();
}

DraftMediaSection::~DraftMediaSection()
{
    // Cancelling only asks the copy to stop. runAttach() may resume after the section is gone,
    // which is why it holds a QPointer to it.
    if (m_attaching)
        m_attaching->cancel();
}

void DraftMediaSection::setModel(ModelSource model) { m_panel->setModel(std::move(model)); }

void DraftMediaSection::setAgentConnected(std::function<bool()> connected)
{
    m_panel->setAgentConnected(std::move(connected));
    // The panel may show something else now, and refresh() passes the call on to it.
    refresh();
}

void DraftMediaSection::chooseKind(std::optional<DraftMediaKind> kind)
{
    // Choosing a kind changes only what is being worked on; attachments stay as they are. The
    // generation panel is closed so that it does not carry over from the earlier choice. These two
    // fields are set directly, so the refresh is called here.
    m_state.mediaChoice = kind;
    m_state.showsImageGeneration = false;
    refresh();
}

// Returns the row to keep for one attachment: the same one when its inputs are equal, a new one at
// index when they differ, or null when there is nothing to show. The caller must store the result,
// since the row passed in may be on its way out. Keeping an equal row matters because refresh()
// runs on every draft change, and a rebuild would drop its focus or an open menu.
DraftMediaRow* DraftMediaSection::updateRow(DraftMediaRow* row, std::optional<DraftMediaRow::Inputs> inputs, int index)
{
    if (row && inputs && row->inputs() == *inputs)
        return row;
    // The row's own menu may have asked for this change.
    removeLater(row);
    if (!inputs)
        return nullptr;
    auto* made = new DraftMediaRow(*inputs, this);
    // The handlers capture copies of these values, so they do not depend on inputs, which ends
    // with this call.
    const DraftMediaKind kind = inputs->kind;
    const QString title = inputs->title;
    const std::optional<QString> path = inputs->path;
    // A row without a path has no thumbnail to click; the check keeps the dereference valid in any
    // case.
    connect(made, &DraftMediaRow::previewRequested, this, [this, title, path] {
        if (path)
            openPreview(title, *path);
    });
    connect(made, &DraftMediaRow::copyImageRequested, this, &DraftMediaSection::copyImage);
    connect(made, &DraftMediaRow::saveImageRequested, this, &DraftMediaSection::saveImage);
    connect(made, &DraftMediaRow::coverRequested, this, &DraftMediaSection::chooseCover);
    connect(made, &DraftMediaRow::videoFrameRequested, this, [this] { useVideoFrame(m_state); });
    connect(made, &DraftMediaRow::removeRequested, this, [this, kind] { removeAttachment(m_state, kind); });
    m_layout->insertWidget(index, made);
    return made;
}

// Brings every control in line with the state and may be called at any time after construction. It
// has to stay repeatable: called twice with nothing changed, it keeps both rows and leaves the
// cover time field's text alone.
void DraftMediaSection::refresh()
{
    const WorkspaceRecord& draft = m_state.draft();
    Workspace& workspace = m_state.workspace();
    const DraftMediaLayout layout = mediaLayout(m_state);
    const std::optional<DraftMediaKind> selected = selectedMediaKind(m_state);
    const QList<DraftMediaKind> attached = m_state.attachedKinds();

    m_picker->setSelection(kindValue(selected));
    m_imageActions->setVisible(selected == DraftMediaKind::image);
    m_imageActions->refresh();
    m_video->setVisible(selected == DraftMediaKind::video);
    // Matches the guard in attachVideoAt(): one attach at a time.
    m_video->setEnabled(!m_attaching);
    m_attachRow->setVisible(m_attaching.has_value());
    m_video->setText(attached.contains(DraftMediaKind::video) ? QStringLiteral("Replace video…") : QStringLiteral("Attach video…"));
    m_twoNotice->setVisible(layout.twoAttachmentsNotice);
    m_keep->setVisible(layout.keepButton);
    if (selected)
        m_keep->setText(QStringLiteral("Keep ") + rawValue(*selected));
    m_replacement->setVisible(layout.replacementNotice);
    // mediaLayout() may ask for this notice only when a kind is selected and something is
    // attached, because both are read here without a check.
    if (layout.replacementNotice)
        m_replacement->setText(replacementNotice(*selected, attached.first()));
    m_imageBlock->setVisible(layout.imageBlock);
    m_keyHint->setVisible(!m_state.imageProviderConnected);
    m_panel->refresh();

    // The image row goes directly below the image block. The video row's place is looked up later,
    // after the image row has been dealt with, since adding a row there shifts everything under
    // it.
    const int rowsAt = m_layout->indexOf(m_imageBlock) + 1;
    std::optional<DraftMediaRow::Inputs> image;
    if (layout.imageRow)
        image = DraftMediaRow::Inputs{QStringLiteral("Image"), DraftMediaKind::image, existing(media::imageURL(workspace, draft)),
                                      std::nullopt, previewOnly(draft, DraftMediaKind::image), std::nullopt, QString()};
    m_imageRow = updateRow(m_imageRow, image, rowsAt);
    std::optional<DraftMediaRow::Inputs> video;
    if (layout.videoRow) {
        // A video without a stored name is titled "Video". toObject() gives an empty object when
        // the draft has no video, so the lookups need no check of their own.
        const QJsonValue name = draft.fields.value(RecordField::video).toObject().value(RecordField::name);
        video = DraftMediaRow::Inputs{name.isString() ? name.toString() : QStringLiteral("Video"), DraftMediaKind::video,
                                      existing(media::videoURL(workspace, draft)), existing(media::videoThumbnailURL(workspace, draft)),
                                      previewOnly(draft, DraftMediaKind::video), coverNoun(draft[RecordField::platform]),
                                      videoDetails(draft.fields.value(RecordField::video).toObject())};
    }
    // The index of the cover frame puts the video row directly above it.
    m_videoRow = updateRow(m_videoRow, video, m_layout->indexOf(m_coverFrame));
    m_coverFrame->setVisible(layout.coverFrameField);
    const QString coverTime = m_state.value(RecordField::tiktokCoverTime);
    // setText() moves the cursor to the end, so writing back the same text would disturb someone
    // typing in the middle of the field.
    if (m_coverTime->text() != coverTime)
        m_coverTime->setText(coverTime);
}

void DraftMediaSection::attachVideo()
{
    // The file patterns depend on the draft's platform. A cancelled chooser gives nullopt and
    // changes nothing.
    const std::optional<QString> chosen =
        MediaFileChooser::chooseMedia(m_state.workspace(), videoFilePatterns(m_state.value(RecordField::platform)), window());
    if (chosen)
        attachVideoAt(*chosen);
}

void DraftMediaSection::attachVideoAt(const QString& path)
{
    if (m_attaching)
        return;
    // Set before refresh(), which reads it to show the progress row and disable the video button.
    // Only then is Cancel on screen to be focused and scrolled to; the focus could not stay on the
    // disabled button.
    m_attaching = CancellationToken();
    m_attachLabel->setText(QStringLiteral("Attaching ") + QFileInfo(path).fileName() + QStringLiteral("…"));
    m_attachBar->setValue(0);
    refresh();
    focusInView(m_cancelAttach);
    // The section is the context, so the empty callback is dropped if the section goes first. The
    // work after the copy is in runAttach() itself.
    QCoro::connect(runAttach(path, *m_attaching), this, [] {});
}

void DraftMediaSection::cancelAttach()
{
    // Leaves m_attaching filled: runAttach() empties it once the copy has really ended, so a new
    // attach cannot start in between.
    if (m_attaching)
        m_attaching->cancel();
}

// Path and token are taken by value because the coroutine goes on after attachVideoAt() has
// returned, when references to its arguments could be dead.
QCoro::Task<void> DraftMediaSection::runAttach(QString path, CancellationToken token)
{
    // The section can be destroyed during the wait, so no member may be used after co_await until
    // self has been checked.
    QPointer<DraftMediaSection> self(this);
    media::VideoAttachOptions options = showingCopyProgress(token, m_attachBar);
    QCoro::Task<void> attaching = attachVideoFile(m_state, path, std::move(options));
    // failureOf() turns a failed attach into a sentence, so the code after the wait runs for
    // success, failure and cancelling alike.
    QCoro::Task<std::optional<QString>> finishing = failureOf(std::move(attaching));
    const std::optional<QString> failure = co_await std::move(finishing);
    if (!self)
        co_return;
    // Emptied before refresh(), or the progress row would stay and the video button would remain
    // disabled.
    m_attaching.reset();
    // A cancelled copy may also end as a failure; the user asked for that, so it is not reported.
    if (failure && !token.isCancelled())
        m_state.workspace().setError(*failure);
    refresh();
    // The picker may have moved to another kind during the copy, which hides the button; the focus
    // is then left where it is.
    if (m_video->isVisible())
        focusInView(m_video);
    // Sent last, so listeners find isAttaching() false and the rows up to date.
    Q_EMIT attachFinished();
}

void DraftMediaSection::copyImage()
{
    // Looked up again at the click and not taken from the row, as the file may have gone since the
    // row was built.
    const std::optional<QString> path = existing(media::imageURL(m_state.workspace(), m_state.draft()));
    LocalImageFile file(path.value_or(QString()));
    QImageReader& reader = file.reader();
    // Applies the orientation stored in the file, so a photo taken sideways is pasted upright.
    reader.setAutoTransform(true);
    const QImage image = path ? reader.read() : QImage();
    // One test covers a missing file and one that can't be decoded; the clipboard keeps its
    // content in both cases.
    if (image.isNull()) {
        m_state.workspace().setError(QStringLiteral("The attached image couldn’t be opened."));
        return;
    }
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setImage(image);
}

void DraftMediaSection::saveImage()
{
    const std::optional<QString> path = media::imageURL(m_state.workspace(), m_state.draft());
    if (!path)
        return;
    const QString suggested = suggestedImageName(m_state.draft(), *path);
    // A chooser set with setSaveLocation() replaces the dialog. The dialog reports cancelling as
    // an empty string, which becomes nullopt so that both ways mean the same below.
    const std::optional<QString> destination = m_saveLocation ? m_saveLocation(suggested) : [&]() -> std::optional<QString> {
        const QString chosen = QFileDialog::getSaveFileName(window(), QString(), suggested);
        return chosen.isEmpty() ? std::nullopt : std::optional(chosen);
    }();
    if (!destination)
        return;
    try {
        saveImageCopy(*path, *destination);
    } catch (const std::exception& error) {
        m_state.workspace().setError(errorDescription(error));
    }
}

void DraftMediaSection::chooseCover()
{
    const std::optional<QString> chosen = MediaFileChooser::chooseMedia(m_state.workspace(), imageFilePatterns(), window());
    if (!chosen)
        return;
    try {
        // The image is attached first. If that throws, setVideoThumbnail() is not reached and the
        // draft keeps the cover it had.
        setVideoThumbnail(m_state, media::attachImage(m_state.workspace(), *chosen));
    } catch (const std::exception& error) {
        m_state.workspace().setError(errorDescription(error));
    }
}

void DraftMediaSection::openPreview(const QString& title, const QString& path)
{
    // The state records the open preview for as long as the sheet is up; finished clears it
    // however the dialog ends.
    m_state.mediaPreview = DraftMediaPreview{title, QUrl::fromLocalFile(path)};
    auto* sheet = new DraftMediaSheet(*m_state.mediaPreview, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] { m_state.mediaPreview.reset(); });
    // open() returns at once, so the sheet lives on the heap and deletes itself on closing.
    sheet->open();
}

} // namespace quillmere::editors
