#pragma once

#include "shared/util/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvo::backend {

// The JSON object a client POSTs, read field by field. The first problem found (not JSON,
// not an object, a missing field, a value of the wrong type) is kept as a message for the
// failed envelope; later reads then answer empty values.
class RequestBody {
public:
    explicit RequestBody(const QByteArray &raw);

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    // A text field. A missing or null field is an error when `required`, else none.
    std::optional<QString> text(const char *key, bool required = true);
    // A required text field that must not be blank.
    QString nonBlankText(const char *key);
    std::optional<QStringList> textList(const char *key, bool required = true);

private:
    const json::Json *field(const char *key, bool required);
    void fail(const QString &message);

    json::Json m_object;
    QString m_error;
};

} // namespace tarvo::backend
