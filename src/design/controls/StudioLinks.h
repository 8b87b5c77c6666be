#pragma once
// Web addresses that leave the app: the product's help page and its topics, and the one way an
// address is handed to the browser (http and https only).

#include <QString>
#include <QUrl>

#include <functional>

namespace quillmere {

namespace StudioLinks {
// The product's web help page; a topic is its fragment.
inline constexpr const char* helpPage = "https://quillmere.app/help";
QUrl helpAddress(const QString& topic);

// Hands an http or https address to the default browser; refuses any other address.
bool open(const QUrl& address);
// Tests replace the browser; an empty function restores it.
void setOpenerForTesting(std::function<void(const QUrl&)> opener);
} // namespace StudioLinks

} // namespace quillmere
