#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <exception>
#include <utility>

namespace tarvo {

// The state behind the modal "Preparing stream..." dialog: open while a task runs. The
// view shows a modal popup while `open` is true (a click outside does not close it) and
// calls markClosed() when the popup goes away by other means, so the runner never closes
// something that is already gone.
class PlayerLoadingDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the app")
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString text READ text CONSTANT)

public:
    using QObject::QObject;

    bool isOpen() const { return m_open; }
    QString text() const { return QStringLiteral("Preparing stream..."); }
    // How many times the runner itself closed the dialog (for tests and diagnostics).
    int closedByRunner() const { return m_closedByRunner; }

    Q_INVOKABLE void markClosed() {
        if (m_open) {
            m_open = false;
            emit openChanged();
        }
    }

    // Opens the dialog, runs the task, closes the dialog if it is still open, and answers
    // the task's result or passes its error on.
    template <class T> QCoro::Task<T> run(QCoro::Task<T> task) {
        QPointer<PlayerLoadingDialog> self(this);
        m_open = true;
        emit openChanged();
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                result.emplace(true);
            } else {
                result.emplace(co_await task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (self && self->m_open) {
            self->m_open = false;
            ++self->m_closedByRunner;
            emit self->openChanged();
        }
        if (error) {
            std::rethrow_exception(error);
        }
        if constexpr (!std::is_void_v<T>) {
            co_return std::move(*result);
        }
    }

signals:
    void openChanged();

private:
    bool m_open = false;
    int m_closedByRunner = 0;
};

} // namespace tarvo
