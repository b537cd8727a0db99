/*
 * Runs HTTP GETs through libcurl's multi interface on the calling thread's Qt event loop instead
 * of a loop of curl's own. get() adds one reusable easy handle to the multi handle, starts it with
 * a timeout action, then blocks in a nested QEventLoop. curl reports the sockets it wants watched
 * through onSocket, which keeps QSocketNotifiers that call act, and its deadline through onTimer,
 * which arms a single-shot QTimer that also calls act. act passes each event to
 * curl_multi_socket_action, and when the transfer reports done it stores the result and quits the
 * nested loop. Keeping the easy handle between calls lets later GETs reuse its connection.
 */
#pragma once

// libcurl's multi interface driven by this thread's Qt event loop (its sockets watched with
// QSocketNotifier, its timer a QTimer), as an upstream reader would run inside the player
// server. The benches measure it against Qt's network access manager and a raw socket.

#include <QByteArray>
#include <QEventLoop>
#include <QList>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <curl/curl.h>

#include <functional>
#include <map>
#include <memory>

namespace tarvo::bench {

class CurlLoop {
public:
    // curl_multi_setopt receives `this` as the callback data, which is why copying is deleted: the
    // callbacks cast it back to this object.
    CurlLoop() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_multi = curl_multi_init();
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlLoop::onSocket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlLoop::onTimer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        m_timer.setSingleShot(true);
        // The single-shot timer firing tells curl that the deadline it asked for has passed.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
        m_easy = curl_easy_init();
    }
    ~CurlLoop() {
        curl_easy_cleanup(m_easy);
        m_watches.clear();
        curl_multi_cleanup(m_multi);
    }
    CurlLoop(const CurlLoop &) = delete;
    CurlLoop &operator=(const CurlLoop &) = delete;

    // One GET on the kept-alive connection; `onBytes` sees each piece as it arrives. The HTTP
    // status, or 0 when the transfer failed.
    long get(const QByteArray &url, const QByteArray &header,
             const std::function<void(const char *, size_t)> &onBytes) {
        // Only the address of the caller's function is kept, so it is valid only during this call,
        // which is the only time onWrite can run.
        m_onBytes = &onBytes;
        curl_easy_setopt(m_easy, CURLOPT_URL, url.constData());
        // An empty proxy string makes libcurl ignore proxy settings from the environment, so the
        // request goes straight to the URL.
        curl_easy_setopt(m_easy, CURLOPT_PROXY, "");
        curl_slist *headers = header.isEmpty() ? nullptr : curl_slist_append(nullptr, header.constData());
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &CurlLoop::onWrite);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(m_easy, CURLOPT_BUFFERSIZE, 256L * 1024);
        m_done = false;
        m_result = CURLE_OK;
        curl_multi_add_handle(m_multi, m_easy);
        // This first timeout action is what starts the transfer. If it already finishes here,
        // m_done is set and no nested loop runs.
        act(CURL_SOCKET_TIMEOUT, 0);
        if (!m_done)
            m_loop.exec();
        curl_multi_remove_handle(m_multi, m_easy);
        curl_slist_free_all(headers);
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        // A failed transfer returns 0 even when a status code arrived before the failure.
        return m_result == CURLE_OK ? status : 0;
    }

private:
    struct Watch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    static size_t onWrite(char *data, size_t size, size_t count, void *self) {
        (*static_cast<CurlLoop *>(self)->m_onBytes)(data, size * count);
        return size * count;
    }
    static int onTimer(CURLM *, long timeoutMs, void *self) {
        auto *loop = static_cast<CurlLoop *>(self);
        // A negative timeout asks for the timer to be removed. A timeout of 0 fires on the next
        // pass of the loop.
        if (timeoutMs < 0)
            loop->m_timer.stop();
        else
            loop->m_timer.start(int(timeoutMs));
        return 0;
    }
    static int onSocket(CURL *, curl_socket_t socket, int what, void *self, void *) {
        auto *loop = static_cast<CurlLoop *>(self);
        if (what == CURL_POLL_REMOVE) {
            if (const auto it = loop->m_watches.find(socket); it != loop->m_watches.end()) {
                // Notifiers may be the one whose signal runs now: they go once it returns.
                if (it->second.read)
                    it->second.read.release()->deleteLater();
                if (it->second.write)
                    it->second.write.release()->deleteLater();
                loop->m_watches.erase(it);
            }
            return 0;
        }
        // operator[] creates an empty Watch for a socket seen for the first time.
        Watch &watch = loop->m_watches[socket];
        const auto ensure = [&](std::unique_ptr<QSocketNotifier> &notifier, QSocketNotifier::Type type,
                                int flag) {
            if (!notifier) {
                notifier = std::make_unique<QSocketNotifier>(socket, type);
                QObject::connect(notifier.get(), &QSocketNotifier::activated,
                                 [loop, socket, flag] { loop->act(socket, flag); });
            }
        };
        if (what & CURL_POLL_IN)
            ensure(watch.read, QSocketNotifier::Read, CURL_CSELECT_IN);
        if (what & CURL_POLL_OUT)
            ensure(watch.write, QSocketNotifier::Write, CURL_CSELECT_OUT);
        // Each notifier is switched on or off to match `what`, so a socket moving from IN to OUT
        // stops waking the read side.
        if (watch.read)
            watch.read->setEnabled(what & CURL_POLL_IN);
        if (watch.write)
            watch.write->setEnabled(what & CURL_POLL_OUT);
        return 0;
    }
    void act(curl_socket_t socket, int flags) {
        int running = 0;
        curl_multi_socket_action(m_multi, socket, flags, &running);
        int left = 0;
        // Every queued message is drained. Only CURLMSG_DONE ends the wait.
        while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg == CURLMSG_DONE) {
                m_result = message->data.result;
                m_done = true;
                m_loop.quit();
            }
        }
    }

    CURLM *m_multi = nullptr;
    CURL *m_easy = nullptr;
    QTimer m_timer;
    QEventLoop m_loop;
    std::map<curl_socket_t, Watch> m_watches;
    const std::function<void(const char *, size_t)> *m_onBytes = nullptr;
    CURLcode m_result = CURLE_OK;
    bool m_done = false;
};

} // namespace tarvo::bench
