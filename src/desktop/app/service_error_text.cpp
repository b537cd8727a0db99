/*
 * Turns a backend request's error text and the address it went to into a sentence for the user.
 * read() sorts the failure into one of four kinds: no usable answer, an HTTP status, an answer the
 * client could not parse, or the backend's own message. whatHappened names the service and states
 * what went wrong for that kind. describe reads the failure again and appends advice that depends
 * on the kind and, for statuses, on the code.
 */
#include "desktop/app/service_error_text.h"

#include <QRegularExpression>
#include <QUrl>

namespace tarvo {

QString ServiceErrorText::serviceName(const QString &serviceUrl) {
    const QUrl url(serviceUrl.trimmed());
    if (!url.isValid() || url.host().isEmpty()) {
        return QStringLiteral("the service");
    }
    // QUrl gives -1 when there is no port, so only the host shows then; host h with port 8080
    // gives "the service at h:8080".
    const QString where =
        url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
    return QStringLiteral("the service at ") + where;
}

namespace {

enum class Kind { unreachable, status, unreadable, message };

struct Reading {
    Kind kind;
    int status = 0;
    QString text;
};

Reading read(const QString &failure) {
    QString text = failure.trimmed();
    if (text.startsWith(QStringLiteral("Exception: "))) {
        // 11 is the length of "Exception: ", so only the text after that prefix is kept.
        text = text.mid(11).trimmed();
    } else if (text == u"Exception") {
        text.clear();
    }
    // Empty text, a bare "Exception" and "Error -> Error" all count as no answer at all.
    if (text.isEmpty() || text == u"Error -> Error") {
        return {Kind::unreachable, 0, {}};
    }
    // Exactly three digits: "Error -> 503" reads as status 503, while "Error -> 5030" matches
    // nothing and ends up as a plain message.
    static const QRegularExpression status(QStringLiteral("^Error -> (\\d{3})$"));
    if (const QRegularExpressionMatch match = status.match(text); match.hasMatch()) {
        return {Kind::status, match.captured(1).toInt(), {}};
    }
    // What the client says when an answer's values have the wrong types or shapes: written
    // for developers, not for the screen.
    static const QRegularExpression typeError(QStringLiteral("^type '[^']*' is not a subtype of type "));
    if (typeError.match(text).hasMatch() || text.startsWith(QStringLiteral("FormatException"))) {
        return {Kind::unreadable, 0, {}};
    }
    return {Kind::message, 0, text};
}

QString capitalised(QString text) {
    if (!text.isEmpty()) {
        // Upper-cases only the first character, so "the service at h" becomes "The service at h"
        // at the start of a sentence.
        text[0] = text[0].toUpper();
    }
    return text;
}

} // namespace

QString ServiceErrorText::whatHappened(const QString &failure, const QString &serviceUrl) {
    const Reading reading = read(failure);
    const QString service = serviceName(serviceUrl);
    switch (reading.kind) {
    case Kind::unreachable:
        return QStringLiteral("No answer from %1, or an answer that could not be read.").arg(service);
    case Kind::status:
        // Example: status 302 gives "unexpected page (status 302)", and status 404 gives "an error
        // (HTTP 404)".
        if (reading.status < 400) {
            // A web page (a captive portal, a proxy's notice) where the service's answer
            // should be.
            return QStringLiteral("%1 answered with an unexpected page (status %2).")
                .arg(capitalised(service))
                .arg(reading.status);
        }
        return QStringLiteral("%1 answered with an error (HTTP %2).")
            .arg(capitalised(service))
            .arg(reading.status);
    case Kind::unreadable:
        return QStringLiteral("%1 sent an answer this app cannot read.").arg(capitalised(service));
    case Kind::message:
        break;
    }
    // The backend's own message is written for the user.
    return reading.text;
}

QString ServiceErrorText::describe(const QString &failure, const QString &serviceUrl) {
    const Reading reading = read(failure);
    const QString what = whatHappened(failure, serviceUrl);
    switch (reading.kind) {
    case Kind::unreachable:
        return what + QStringLiteral(" Check your internet connection, then try again.");
    case Kind::status:
        // A 403 gets the update advice; every other status gets "Try again in a moment."
        if (reading.status == 403) {
            return what + QStringLiteral(" This version of the app may be too old: look for an update.");
        }
        return what + QStringLiteral(" Try again in a moment.");
    case Kind::unreadable:
        return what + QStringLiteral(" Try again later, or look for an update of the app.");
    case Kind::message:
        break;
    }
    // The backend's own message is passed on with no advice added.
    return what;
}

} // namespace tarvo
