#pragma once

#include <QString>

namespace tarvo::backend {

// The catalogue's pictures, drawn from the list in <data>/artwork.json into a cache folder
// keyed by that list's content (an edited list draws anew; an unchanged one is reused).
class ArtworkLibrary {
public:
    ArtworkLibrary(QString dataDir, QString cacheDir);

    // Draws what is missing. False with `error` set when the list is unreadable or a
    // picture cannot be written.
    bool prepare(QString *error);

    // The file of an asset path such as "teams/lions.png", or empty when there is none.
    // Repeated slashes are tolerated (clients join base and path with their own slash).
    QString fileFor(const QString &assetPath) const;

    int count() const { return m_count; }

private:
    QString m_dataDir;
    QString m_cacheDir;
    QString m_folder;
    int m_count = 0;
};

} // namespace tarvo::backend
