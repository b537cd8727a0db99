/*
 * Builds the two envelope shapes: ok sets status true with the given data under HTTP 200, and fail
 * sets status false with null data under the caller's status.
 */
#include "reference_backend/api_reply.h"

namespace tarvo::backend {

ApiReply ApiReply::ok(json::OrderedJson data, const QString &message) {
    json::OrderedJson body = json::OrderedJson::object();
    body["status"] = true;
    body["message"] = message.toStdString();
    body["data"] = std::move(data);
    return ApiReply{200, std::move(body)};
}

ApiReply ApiReply::fail(int httpStatus, const QString &message) {
    json::OrderedJson body = json::OrderedJson::object();
    body["status"] = false;
    body["message"] = message.toStdString();
    body["data"] = nullptr;
    return ApiReply{httpStatus, std::move(body)};
}

} // namespace tarvo::backend
