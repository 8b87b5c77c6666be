#pragma once
// The about page: the studio's icon, name, tagline and version, the support entry points the
// support section shows, and a footer with the maker's pill, the website and source links and the
// copyright line. It has no state and does nothing but open links.

#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace quillmere {
class PageRegistry;
class Preferences;
}

namespace quillmere::settings {

// The version this build carries: the project's version and the build number it was given when
// configured; either may be missing.
struct AboutVersion {
    std::optional<QString> shortVersion;
    std::optional<QString> buildNumber;

    static AboutVersion fromBuild();
    // "Version 2.4 (311)", with "—" for a missing build number; none without a version.
    std::optional<QString> line() const;
};

class AboutPage final : public QWidget {
    Q_OBJECT
public:
    static QUrl sourceCode();

    explicit AboutPage(Preferences& defaults, const AboutVersion& version = AboutVersion::fromBuild(), QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

private:
    QWidget* masthead(const AboutVersion& version);
    QWidget* footer();
};

} // namespace quillmere::settings
