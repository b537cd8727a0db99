#pragma once

#include <QHashFunctions>

#include <optional>

namespace tarvo {

// Hash of a value that may be absent; absent and present-but-empty hash apart.
template <class T>
size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

// Combines the hashes of several optional fields, in order.
template <class... T>
size_t hashOptionals(size_t seed, const std::optional<T> &...values)
{
    ((seed = hashOptional(values, seed)), ...);
    return seed;
}

} // namespace tarvo
