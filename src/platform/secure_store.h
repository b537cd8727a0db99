#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tarvo::platform {

// The system's credential store for secrets (session tokens). Operations never throw:
// an implementation that loses its backend keeps the values in memory for the run.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

} // namespace tarvo::platform
