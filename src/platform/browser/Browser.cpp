/*
 * Passes valid http and https addresses to the desktop; QUrl keeps schemes in lower case, so HTTPS
 * passes too.
 */
#include "platform/browser/Browser.h"

#include <QDesktopServices>

namespace quillmere {

bool DesktopBrowser::open(const QUrl& address)
{
    const QString scheme = address.scheme();
    if (!address.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return false;
    return QDesktopServices::openUrl(address);
}

} // namespace quillmere
