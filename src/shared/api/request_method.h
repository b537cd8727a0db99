/*
 * Names the HTTP verbs and maps each one to the text sent on the wire.
 */
#pragma once

#include <QByteArray>

namespace tarvo {

enum class RequestMethod { get, post, put, patch, delete_ };

inline QByteArray verbOf(RequestMethod method)
{
    switch (method) {
    case RequestMethod::get:
        return "GET";
    case RequestMethod::post:
        return "POST";
    case RequestMethod::put:
        return "PUT";
    case RequestMethod::patch:
        return "PATCH";
    case RequestMethod::delete_:
        return "DELETE";
    }
    // Reached only for a value outside the five named ones, such as one cast from an integer; it
    // falls back to GET.
    return "GET";
}

} // namespace tarvo
