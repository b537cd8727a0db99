#pragma once

#include "shared/util/json.h"

#include <QList>
#include <QPair>
#include <QString>

namespace tarvo {

// The Rivex Player's append-only diagnostic log: one line per event, "<local ISO time>
// <event> name=value ...". Writing never fails its caller; a log that cannot be written
// loses the event and nothing else happens.
class RivexPlayerLog {
public:
    // Field values are JSON values: null, booleans, numbers, texts, lists and maps.
    using Fields = QList<QPair<QString, json::OrderedJson>>;

    // The log at defaultPath().
    RivexPlayerLog();
    // The log at `filePath` (tests put it in a temporary folder).
    explicit RivexPlayerLog(QString filePath);

    // Linux: $XDG_STATE_HOME (default $HOME/.local/state) + "/Tarvo TV Pro/rivex_player.log";
    // macOS: $HOME/Library/Logs/Tarvo TV Pro/rivex_player.log. Without a usable HOME the
    // temporary folder's "tarvo_tv_pro_rivex_player.log". Creates nothing.
    static QString defaultPath();

    const QString &path() const { return m_path; }

    // Creates the folder when missing and appends one line with a single write, so lines of
    // concurrent writers (even other processes) never interleave.
    void write(const QString &event, const Fields &fields = {}) const noexcept;

    // The line without time and event: the fields as name=value joined by single spaces.
    static QString format(const Fields &fields);
    // A value's text form: none is "", lists "[a, b]", maps "{k:v, k:v}", line breaks escaped.
    // In maps, the values of Authorization, Proxy-Authorization and Cookie are masked.
    static QString clean(const json::OrderedJson &value);
    // Up to 8 characters unchanged, else the first 4, "..." and the last 4.
    static QString maskToken(const QString &token);
    // A credential header value: masked like a token, and a short one hidden whole.
    static QString maskSecret(const QString &value);

private:
    QString m_path;
};

} // namespace tarvo
