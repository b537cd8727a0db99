#pragma once

#include "shared/util/json.h"

#include <QDateTime>
#include <QString>

#include <stdexcept>

namespace tarvo::backend {

// A content file that is missing or broken; its message names the file and the problem.
class ContentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The editable content files under the data folder, read afresh on every request (so an
// edit shows at the next refresh of the app) and expanded on the way out:
//   "${BASE_URL}" inside any text becomes this server's origin, e.g. http://127.0.0.1:8787;
//   a "time", "createdAt" or "updatedAt" text written relative ("+90m", "-1d") becomes an
//   ISO 8601 time from the server's clock;
//   a text that is exactly "${BASE64_FILE:path}" becomes the Base64 of that file (a path
//   under the data folder), so scripts stay readable in their own files.
class ContentCatalog {
public:
    explicit ContentCatalog(QString dataDir);

    const QString &dataDir() const { return m_dataDir; }

    // True when `relativePath` names a file under the data folder.
    bool exists(const QString &relativePath) const;
    // Reads and expands one file. Throws ContentError.
    json::OrderedJson load(const QString &relativePath, const QString &baseUrl, const QDateTime &now) const;

    // True for names the routes may turn into file names: lower-case letters, digits, "-"
    // and "_" (nothing that could climb out of the folder).
    static bool isSafeName(const QString &name);

private:
    QString resolvePath(const QString &relativePath) const;
    void expand(json::OrderedJson &value, const std::string &key, const QString &baseUrl,
                const QDateTime &now) const;
    QString base64OfFile(const QString &relativePath) const;

    QString m_dataDir;
};

} // namespace tarvo::backend
