#include "design/theme/QuillmereTypography.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHash>

#include <array>

namespace quillmere::QuillmereTypography {

namespace {

constexpr std::array<Family, 2> families{Family::newsreader, Family::geist};

struct Registration {
    QSet<Family> families;
    // The family names the registered files reported, for building fonts of them.
    QHash<Family, QString> names;
};

Registration registerFolder(const QString& folder)
{
    Registration result;
    for (Family family : families) {
        const QDir dir(QDir(folder).filePath(rawValue(family)));
        const QStringList files = dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf"),
                                                    QStringLiteral("*.woff"), QStringLiteral("*.woff2")},
            QDir::Files, QDir::Name);
        for (const QString& name : files) {
            // Registered from memory: a face registered by path is read again from that path when
            // it is drawn, and would stand in for the system's copy of it even once the file is gone.
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
            if (id < 0)
                continue;
            const QStringList reported = QFontDatabase::applicationFontFamilies(id);
            if (reported.isEmpty())
                continue;
            result.families.insert(family);
            result.names.insert(family, reported.first());
        }
    }
    return result;
}

const Registration& registration()
{
    // A function-local static is initialised once; concurrent first readers wait for it.
    static const Registration registered = registerFolder(QStringLiteral(":/fonts"));
    return registered;
}

QFont sized(QFont font, qreal pixelSize, QFont::Weight weight)
{
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

QString registeredFamilyName(Family family)
{
    return registration().names.value(family);
}

} // namespace

QString postScriptName(Family family)
{
    return family == Family::newsreader ? QStringLiteral("Newsreader16pt16pt-Regular") : QStringLiteral("Geist-Regular");
}

QSet<Family> registerFonts(const QString& folder)
{
    return registerFolder(folder).families;
}

const QSet<Family>& registeredFonts()
{
    return registration().families;
}

QFont interfaceFont(qreal pixelSize, QFont::Weight weight)
{
    const QString name = registeredFamilyName(Family::geist);
    QFont font = name.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(name);
    if (name.isEmpty())
        font.setStyleHint(QFont::SansSerif);
    return sized(font, pixelSize, weight);
}

QFont titleFont(qreal pixelSize, QFont::Weight weight)
{
    const QString name = registeredFamilyName(Family::newsreader);
    QFont font;
    if (name.isEmpty()) {
        font.setFamilies({QStringLiteral("serif")});
        font.setStyleHint(QFont::Serif);
    } else {
        font = QFont(name);
    }
    return sized(font, pixelSize, weight);
}

QFont monospacedFont(qreal pixelSize, QFont::Weight weight)
{
    return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), pixelSize, weight);
}

} // namespace quillmere::QuillmereTypography
