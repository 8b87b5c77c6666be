#pragma once
// Opening an address in the writer's default browser. Feature code asks this interface, so that a
// test can take the address instead of starting a browser; the desktop one hands only http and
// https addresses to the desktop (QDesktopServices), never a file or another program's scheme.

#include <QUrl>

namespace quillmere {

class Browser {
public:
    virtual ~Browser() = default;
    // Whether the address was handed to a browser.
    virtual bool open(const QUrl& address) = 0;
};

class DesktopBrowser final : public Browser {
public:
    bool open(const QUrl& address) override;
};

} // namespace quillmere
