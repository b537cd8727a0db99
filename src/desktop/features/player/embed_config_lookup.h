#pragma once

#include "shared/models/config_model.h"

#include <QCoroTask>
#include <QPointer>

#include <chrono>
#include <optional>

namespace tarvo {

class DesktopServices;

// The configuration an embedded page takes its scripts from: the container's cached one, or
// else the backend's answer if it comes within `wait`. A later success still fills the cache
// for the next page; any failure gives none, without a message.
QCoro::Task<std::optional<ConfigModel>> lookupEmbedConfig(QPointer<DesktopServices> services,
                                                          std::chrono::milliseconds wait);

} // namespace tarvo
