/*
 * Builds and appends diagnostic lines: write() stamps local time and the event name, and format()
 * turns the fields into name=value pairs by running each value through clean(). clean() walks JSON
 * values recursively, masks credential header values in maps and token parameters inside texts,
 * and escapes line breaks so each event stays on one line. defaultPath() picks the file per
 * platform, and write() creates its folder on every call.
 */
#include "desktop/features/player/rivex_player/rivex_player_log.h"

#include "platform/xdg_state.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>

namespace tarvo {

namespace {

// The comparison ignores case, so "COOKIE" and "Authorization" are both matched.
bool isCredentialHeader(const QString &name) {
    return name.compare(u"authorization", Qt::CaseInsensitive) == 0 ||
           name.compare(u"proxy-authorization", Qt::CaseInsensitive) == 0 ||
           name.compare(u"cookie", Qt::CaseInsensitive) == 0;
}

// A session's page address carries its token in the query: "token=" values are masked
// wherever they stand in a logged text (an address, a shell's argument).
QString maskTokenParameters(QString text) {
    // The contains() test skips the regular expression for the common text that holds no token at
    // all.
    if (!text.contains(QLatin1String("token="), Qt::CaseInsensitive))
        return text;
    static const QRegularExpression parameter(QStringLiteral("([?&]token=)([^&#\\s]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    // Text between matches is copied unchanged and only capture 2, the value after "token=", is
    // replaced: "?a=1&token=abcdefghijkl#x" becomes "?a=1&token=abcd...ijkl#x". A value ends at &,
    // # or whitespace.
    for (QRegularExpressionMatchIterator it = parameter.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart(2) - last);
        out += RivexPlayerLog::maskSecret(match.captured(2));
        last = match.capturedEnd(2);
    }
    out += QStringView(text).mid(last);
    return out;
}

QString scalarText(const json::OrderedJson &value) {
    switch (value.type()) {
    case json::OrderedJson::value_t::null:
        return QString();
    // Strings are the only scalars searched for token parameters; numbers fall to dump() and come
    // out as their JSON text.
    case json::OrderedJson::value_t::string:
        return maskTokenParameters(json::toQString(value));
    case json::OrderedJson::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString::fromStdString(value.dump());
    }
}

QString cleanUnescaped(const json::OrderedJson &value) {
    if (value.is_array()) {
        QStringList parts;
        for (const auto &element : value)
            parts.append(cleanUnescaped(element));
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    if (value.is_object()) {
        QStringList parts;
        for (const auto &[key, element] : value.items()) {
            const QString name = QString::fromStdString(key);
            QString text = cleanUnescaped(element);
            // The mask covers the value's whole text, so a nested list or map under a credential
            // name is masked as one string.
            if (isCredentialHeader(name))
                text = RivexPlayerLog::maskSecret(text);
            parts.append(name + u':' + text);
        }
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    return scalarText(value);
}

// Local time as 2024-06-11T20:15:03.123 (+456 when the microseconds are not zero).
QString timestamp() {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime);
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The remainder is the microseconds past the millisecond, zero-padded to three digits: a
    // remainder of 7 adds "007", so the text ends ".123007".
    if (const auto rest = micros % 1000; rest != 0)
        text += QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0'));
    return text;
}

} // namespace

RivexPlayerLog::RivexPlayerLog()
    : m_path(defaultPath()) {}

RivexPlayerLog::RivexPlayerLog(QString filePath)
    : m_path(std::move(filePath)) {}

QString RivexPlayerLog::defaultPath() {
#if defined(Q_OS_MACOS)
    const QString home = qEnvironmentVariable("HOME").trimmed();
    // An empty HOME would turn the path into one starting at the root, so the temporary folder is
    // used instead.
    if (home.isEmpty())
        return QDir::tempPath() + QStringLiteral("/tarvo_tv_pro_rivex_player.log");
    return home + QStringLiteral("/Library/Logs/Tarvo TV Pro/rivex_player.log");
#else
    const QString state = platform::xdgStateHome();
    if (state.isEmpty())
        return QDir::tempPath() + QStringLiteral("/tarvo_tv_pro_rivex_player.log");
    return state + QStringLiteral("/Tarvo TV Pro/rivex_player.log");
#endif
}

void RivexPlayerLog::write(const QString &event, const Fields &fields) const noexcept {
    try {
        const QFileInfo info(m_path);
        // The folder is made on every write, so a log whose folder was removed is recreated; when
        // it cannot be made, the line is dropped.
        if (!QDir().mkpath(info.absolutePath()))
            return;
        // The whole line, newline included, is built first so that the single write below carries
        // it complete.
        const QByteArray line = (timestamp() + u' ' + event + u' ' + format(fields) + u'\n').toUtf8();
        // Unbuffered + append: one write(2) on an O_APPEND descriptor per line.
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return;
        file.write(line);
    } catch (...) {
        // A diagnostic log must never break what it describes.
    }
}

QString RivexPlayerLog::format(const Fields &fields) {
    QStringList parts;
    parts.reserve(fields.size());
    for (const auto &[name, value] : fields)
        parts.append(name + u'=' + clean(value));
    return parts.join(u' ');
}

QString RivexPlayerLog::clean(const json::OrderedJson &value) {
    QString text = cleanUnescaped(value);
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\r', QStringLiteral("\\r"));
    return text;
}

QString RivexPlayerLog::maskToken(const QString &token) {
    // Eight characters or fewer come back whole; "abcdefghijkl" becomes "abcd...ijkl".
    if (token.size() <= 8)
        return token;
    return token.left(4) + QStringLiteral("...") + token.right(4);
}

QString RivexPlayerLog::maskSecret(const QString &value) {
    // Tokens are never short, so the token rule can pass short values through; a short
    // credential would be written whole that way.
    if (value.size() <= 8)
        return QStringLiteral("...");
    return maskToken(value);
}

} // namespace tarvo
