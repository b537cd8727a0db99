#include "desktop/features/player/rivex_player/url_resolver.h"

#include "desktop/features/player/rivex_player/hls_playlist.h"

namespace tarvo::hls {

namespace {

bool isHex(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// A relative reference that is a plain path (and query) without dot segments, in URL
// characters only: joining it to the base folder is exactly what RFC 3986 resolution does.
bool isPlainRelativeReference(QStringView reference) {
    if (reference.isEmpty() || reference[0] == u'/' || reference[0] == u'?' || reference[0] == u'.')
        return false;
    bool inQuery = false;
    qsizetype segmentStart = 0;
    const auto dotSegment = [&](qsizetype end) {
        const QStringView segment = reference.sliced(segmentStart, end - segmentStart);
        return segment == u"." || segment == u"..";
    };
    for (qsizetype i = 0; i < reference.size(); ++i) {
        const char16_t c = reference[i].unicode();
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            continue;
        switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case '@':
            continue;
        case '%':
            if (i + 2 >= reference.size() || !isHex(reference[i + 1]) || !isHex(reference[i + 2]))
                return false;
            i += 2;
            continue;
        case '/':
            if (!inQuery) {
                if (dotSegment(i))
                    return false;
                segmentStart = i + 1;
            }
            continue;
        case '?':
            if (!inQuery && dotSegment(i))
                return false;
            inQuery = true;
            continue;
        case ':':
            if (inQuery) // in a path it could be taken for a scheme
                continue;
            return false;
        default:
            return false; // blanks, "#", non-ASCII, ...: left to QUrl
        }
    }
    return inQuery || !dotSegment(reference.size());
}

} // namespace

UrlResolver::UrlResolver(const QUrl &base)
    : m_base(base) {
    // (Dot segments in the base path would be removed by a full resolution.)
    const QString path = base.path(QUrl::FullyEncoded);
    if (!isAbsoluteHttpUrl(base) || path.contains(u"/./") || path.contains(u"/../") || path.endsWith(u"/.") ||
        path.endsWith(u"/.."))
        return;
    const QString text = base.toString(QUrl::FullyEncoded | QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (base.path().isEmpty())
        m_folder = text + u'/';
    else
        m_folder = text.left(text.lastIndexOf(u'/') + 1);
}

QString UrlResolver::resolve(QStringView reference) const {
    const QStringView trimmed = reference.trimmed();
    if (!m_folder.isEmpty() && isPlainRelativeReference(trimmed))
        return QString(m_folder).append(trimmed);
    return m_base.resolved(parseUrl(trimmed.toString())).toString(QUrl::FullyEncoded);
}

} // namespace tarvo::hls
