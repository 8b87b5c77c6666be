#pragma once
// A browser for tests: it records every address it is asked to open, runs the test's hook at that
// moment (to look at what is ready before the browser comes back), and can refuse like a desktop
// with no browser.

#include "platform/browser/Browser.h"

#include <QList>

#include <functional>
#include <utility>

namespace quillmere::test {

class RecordingBrowser final : public Browser {
public:
    bool open(const QUrl& address) override
    {
        opened.append(address);
        if (onOpen)
            onOpen(address);
        return opens;
    }

    QList<QUrl> opened;
    bool opens = true;
    std::function<void(const QUrl&)> onOpen;
};

} // namespace quillmere::test
