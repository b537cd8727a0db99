#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

namespace tarvo::hls {

// Resolves many references against one playlist URL, as absolute URL text (RFC 3986).
// Plain relative names (the bulk of every media playlist) are joined to the playlist's
// folder directly; everything else goes through QUrl.
class UrlResolver {
public:
    explicit UrlResolver(const QUrl &base);
    QString resolve(QStringView reference) const;
    const QUrl &base() const { return m_base; }

private:
    QUrl m_base;
    QString m_folder; // the base URL up to and including the last "/" of its path; empty: no shortcut
};

} // namespace tarvo::hls
