#include "platform/browser/Browser.h"

#include <gtest/gtest.h>

using namespace quillmere;

// Only web addresses reach the desktop: a file, a script or another program's scheme is refused
// before anything is handed over.
TEST(DesktopBrowser, HandsOnlyWebAddressesToTheDesktop)
{
    DesktopBrowser browser;
    for (const char* address : {"file:///etc/passwd", "quillmere://oauth/x?state=x.a", "javascript:alert(1)", "ssh://host/",
                                "/usr/bin/xterm", ""})
        EXPECT_FALSE(browser.open(QUrl(QString::fromLatin1(address)))) << address;
}
