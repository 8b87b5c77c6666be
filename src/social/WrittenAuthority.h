#pragma once
// The authority of an address exactly as a platform wrote it. QUrl lower-cases a host and drops an
// explicit default port, so checks that must refuse either look at the text itself.

#include <QString>

namespace quillmere::social {

// The text between "://" and the first "/", "?" or "#" after it (user, host and port as written);
// empty when the address has no "://".
inline QString writtenAuthority(const QString& address)
{
    const qsizetype start = address.indexOf(QLatin1String("://"));
    if (start < 0)
        return {};
    qsizetype end = start + 3;
    while (end < address.size() && address[end] != u'/' && address[end] != u'?' && address[end] != u'#')
        ++end;
    return address.mid(start + 3, end - start - 3);
}

} // namespace quillmere::social
