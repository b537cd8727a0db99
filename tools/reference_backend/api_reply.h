#pragma once

#include "shared/util/json.h"

#include <QString>

namespace tarvo::backend {

// One answer of the account service or the content API: the envelope the client reads,
// {"status": bool, "message": text, "data": any}, and the HTTP status it travels with.
struct ApiReply {
    int httpStatus = 200;
    json::OrderedJson body;

    static ApiReply ok(json::OrderedJson data, const QString &message = QStringLiteral("OK"));
    // A failed envelope. Never use 401 here except for a missing or dead bearer token: the
    // client ends the session on every 401.
    static ApiReply fail(int httpStatus, const QString &message);
};

} // namespace tarvo::backend
