#pragma once

#include "desktop/features/player/embed_page_timings.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace tarvo {

// Scripts run in the embedded page at run time: each one handed to the view through
// scriptRequested and awaited with a time limit, and the loop that injects a link's custom
// script until the page confirms it. The view answers with finished() or failed().
class EmbedScriptRunner : public QObject {
    Q_OBJECT

public:
    explicit EmbedScriptRunner(QObject *parent = nullptr);
    ~EmbedScriptRunner() override;

    void setTimings(const EmbedPageTimings &timings) { m_timings = timings; }

    // Whether the view exists to run scripts in.
    bool viewReady() const { return m_viewReady; }
    void setViewReady(bool ready);
    // False once the view reported that it cannot run scripts at run time at all; the
    // document-start scripts keep working.
    bool available() const { return m_available; }

    // The script's result; none without a view, after a failure, or past the time limit.
    // `source` is handed to the view before the first wait and not read after it.
    QCoro::Task<std::optional<QVariant>> evaluate(const QString &source);
    // The view's answers.
    void finished(int id, const QVariant &result);
    void failed(int id, bool notImplemented);

    // Stops any running injection loop.
    void cancel() { ++m_generation; }
    int generation() const { return m_generation; }

    // The black background, again.
    QCoro::Task<> injectBaseStyle();
    // Runs `script` until the page confirms it with an element of id "_injected": at most
    // the timings' attempts, the base style around each, pauses growing between them. A later
    // call or cancel() ends an earlier loop.
    QCoro::Task<> injectCustomScript(QString script);

signals:
    void scriptRequested(int id, const QString &source);
    void availableChanged();

private:
    struct Pending;
    void endAll();

    EmbedPageTimings m_timings;
    bool m_viewReady = false;
    bool m_available = true;
    int m_generation = 0;
    int m_nextId = 0;
    QHash<int, std::shared_ptr<Pending>> m_pending;
};

} // namespace tarvo
