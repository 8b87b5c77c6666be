#pragma once
// The app's two font families: registered once for this process, with the system fonts standing
// in for a family that could not be registered.

#include "base/RawValues.h"

#include <QFont>
#include <QSet>
#include <QString>

namespace quillmere::QuillmereTypography {

enum class Family { newsreader, geist };

} // namespace quillmere::QuillmereTypography

namespace quillmere {
// The family's name in the resources and the base of its file names.
template <> struct RawValueTable<QuillmereTypography::Family> {
    static constexpr RawValue<QuillmereTypography::Family> values[]{
        {QuillmereTypography::Family::newsreader, u"Newsreader"}, {QuillmereTypography::Family::geist, u"Geist"}};
};
} // namespace quillmere

namespace quillmere::QuillmereTypography {

// The face the views ask for: "Newsreader16pt16pt-Regular" or "Geist-Regular".
QString postScriptName(Family family);

// The families whose registration succeeded. The first call registers the fonts compiled into the
// program (":/fonts/<Family>/"); later calls return the same set.
const QSet<Family>& registeredFonts();

// Registers every font file in `folder/<Family>/` for this process and returns the families of
// which at least one file was accepted. registeredFonts() uses it once; tests call it directly.
QSet<Family> registerFonts(const QString& folder);

// The interface face ("Geist-Regular") at `pixelSize`, or the system sans font of that size.
QFont interfaceFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// The title face ("Newsreader16pt16pt-Regular"), or the system serif font of that size.
QFont titleFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// The system monospaced font, for content references.
QFont monospacedFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace quillmere::QuillmereTypography
