/*
 * Builds attach options that pass on the caller's token and report copy progress to a bar.
 */
#include "editors/ui/VideoCopyProgress.h"

#include <QPointer>
#include <QProgressBar>

namespace quillmere::editors {

media::VideoAttachOptions showingCopyProgress(const CancellationToken& token, QProgressBar* bar)
{
    // The guarded pointer turns null once the bar is destroyed, and later reports are then
    // ignored.
    QPointer<QProgressBar> shown(bar);
    // Multiplying first keeps the percent: 50 of 200 gives 5000 / 200 = 25. A total of 0 is
    // skipped, which avoids dividing by it.
    return {.token = token, .progress = [shown](qint64 copied, qint64 total) {
                if (shown && total > 0)
                    shown->setValue(int(copied * 100 / total));
            }};
}

} // namespace quillmere::editors
