#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <exception>
#include <functional>
#include <utility>

namespace tarvo {

// The state behind the modal "Preparing stream..." dialog: open while a task runs. The
// view shows a modal popup while `open` is true (a click outside does not close it) and
// calls markClosed() when the popup goes away by other means, so the runner never closes
// something that is already gone. A step that can be given up (a stream check) opens it
// with its own text and a Cancel button (begin/end).
class PlayerLoadingDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the app")
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    // Whether the dialog offers Cancel (and Escape gives up the step).
    Q_PROPERTY(bool cancellable READ cancellable NOTIFY textChanged)

public:
    using QObject::QObject;

    static inline const QString kPreparingText = QStringLiteral("Preparing stream...");

    bool isOpen() const { return m_open; }
    QString text() const { return m_text; }
    bool cancellable() const { return static_cast<bool>(m_onCancel); }
    // How many times the runner itself closed the dialog (for tests and diagnostics).
    int closedByRunner() const { return m_closedByRunner; }

    Q_INVOKABLE void markClosed() {
        if (m_open) {
            m_open = false;
            emit openChanged();
        }
    }

    // Opens the dialog with `text` and Cancel, which calls `onCancel` (once). A later begin()
    // or run() takes the dialog over; end() with an older ticket then does nothing.
    quint64 begin(const QString &text, std::function<void()> onCancel) {
        ++m_ticket;
        setText(text, std::move(onCancel));
        if (!m_open) {
            m_open = true;
            emit openChanged();
        }
        return m_ticket;
    }
    // Closes what begin() answered `ticket` for, if it still shows that.
    void end(quint64 ticket) {
        if (ticket != m_ticket) {
            return;
        }
        setText(kPreparingText, {});
        if (m_open) {
            m_open = false;
            ++m_closedByRunner;
            emit openChanged();
        }
    }
    // The Cancel button.
    Q_INVOKABLE void cancel() {
        if (const std::function<void()> onCancel = std::exchange(m_onCancel, {})) {
            emit textChanged();
            onCancel();
        }
    }

    // Opens the dialog, runs the task, closes the dialog if it is still open, and answers
    // the task's result or passes its error on.
    template <class T> QCoro::Task<T> run(QCoro::Task<T> task) {
        QPointer<PlayerLoadingDialog> self(this);
        ++m_ticket;
        setText(kPreparingText, {});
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
    void textChanged();

private:
    void setText(const QString &text, std::function<void()> onCancel) {
        const bool changed = text != m_text || static_cast<bool>(onCancel) != static_cast<bool>(m_onCancel);
        m_text = text;
        m_onCancel = std::move(onCancel);
        if (changed) {
            emit textChanged();
        }
    }

    bool m_open = false;
    int m_closedByRunner = 0;
    quint64 m_ticket = 0;
    QString m_text = kPreparingText;
    std::function<void()> m_onCancel;
};

} // namespace tarvo
