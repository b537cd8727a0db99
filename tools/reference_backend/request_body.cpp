/*
 * Wraps a POSTed body so handlers can read typed fields one by one. Each read goes through field()
 * and reports problems through fail(). Once any read has failed, every later read returns empty,
 * so a handler can read all fields and check ok() once at the end.
 */
#include "reference_backend/request_body.h"

namespace tarvo::backend {

RequestBody::RequestBody(const QByteArray &raw) {
    std::optional<json::Json> parsed = json::parse(raw);
    // Both unparsable bytes and valid JSON that is not an object, such as [1,2], end here.
    if (!parsed || !parsed->is_object()) {
        fail(QStringLiteral("The request body must be a JSON object."));
        return;
    }
    m_object = std::move(*parsed);
}

void RequestBody::fail(const QString &message) {
    if (m_error.isEmpty()) {
        m_error = message;
    }
}

const json::Json *RequestBody::field(const char *key, bool required) {
    if (!ok()) {
        return nullptr;
    }
    const auto it = m_object.find(key);
    // An explicit null counts as absent, so {"name": null} fails a required read just as a missing
    // key does.
    if (it == m_object.end() || it->is_null()) {
        if (required) {
            fail(QStringLiteral("\"%1\" is required.").arg(QLatin1String(key)));
        }
        return nullptr;
    }
    return &*it;
}

std::optional<QString> RequestBody::text(const char *key, bool required) {
    const json::Json *value = field(key, required);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        fail(QStringLiteral("\"%1\" must be a text.").arg(QLatin1String(key)));
        return std::nullopt;
    }
    return json::toQString(*value);
}

QString RequestBody::nonBlankText(const char *key) {
    const std::optional<QString> value = text(key, true);
    // A value of only spaces fails here; a missing field has already failed inside text(), and
    // both cases return an empty string.
    if (value && value->trimmed().isEmpty()) {
        fail(QStringLiteral("\"%1\" must not be empty.").arg(QLatin1String(key)));
        return {};
    }
    return value.value_or(QString());
}

std::optional<QStringList> RequestBody::textList(const char *key, bool required) {
    const json::Json *value = field(key, required);
    if (!value) {
        return std::nullopt;
    }
    QStringList out;
    if (value->is_array()) {
        // Stops at the first non-string, so the size comparison below tells an all-text array from
        // a mixed one; an empty array passes as an empty list.
        for (const json::Json &element : *value) {
            if (!element.is_string()) {
                break;
            }
            out.append(json::toQString(element));
        }
        if (out.size() == static_cast<qsizetype>(value->size())) {
            return out;
        }
    }
    fail(QStringLiteral("\"%1\" must be a list of texts.").arg(QLatin1String(key)));
    return std::nullopt;
}

} // namespace tarvo::backend
