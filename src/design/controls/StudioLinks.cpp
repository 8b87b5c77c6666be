/*
 * Builds help addresses and hands web addresses on. open() checks the address first, then uses the
 * replacement opener if one is set, and otherwise the desktop's default handler.
 */
#include "design/controls/StudioLinks.h"

#include <QDesktopServices>

namespace quillmere {

namespace {
std::function<void(const QUrl&)>& testOpener()
{
    // Returned by reference so that setOpenerForTesting() can assign to the same function that
    // open() reads.
    static std::function<void(const QUrl&)> opener;
    return opener;
}
} // namespace

QUrl StudioLinks::helpAddress(const QString& topic)
{
    QUrl address(QString::fromLatin1(helpPage));
    address.setFragment(topic);
    return address;
}

bool StudioLinks::open(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    // A relative path or a file address returns false here, before either opener is called.
    if (!address.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) || address.host().isEmpty())
        return false;
    if (testOpener()) {
        testOpener()(address);
        return true;
    }
    return QDesktopServices::openUrl(address);
}

void StudioLinks::setOpenerForTesting(std::function<void(const QUrl&)> opener)
{
    testOpener() = std::move(opener);
}

} // namespace quillmere
