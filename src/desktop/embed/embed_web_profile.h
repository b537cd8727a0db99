#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QQuickWebEngineProfile>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>


namespace tarvo {

// Adds the link's Referer to the main-frame loads of the embedded page's own address. Runs on
// the application's thread (the web engine calls interceptors there).
class EmbedRequestInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void setPage(const QUrl &pageUrl, const QString &referer);
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    QString m_page; // canonical form
    QByteArray m_referer;
};

// The one web profile of embedded pages: off the record (cookies, storage and cache stay in
// memory and end with the app), apart from every other web traffic of the app, and shared by
// the hidden and the visible copy of a page so the warm-up's connections and cache help the
// visible copy. Created on first use, so no web engine state exists before an embedded page
// needs one.
class EmbedWebProfile : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(EmbedProfile)
    QML_SINGLETON

public:
    explicit EmbedWebProfile(QObject *parent = nullptr);
    ~EmbedWebProfile() override;

    // The profile, set up for the page about to load: its user agent, and the Referer its
    // loads of `pageUrl` carry ("" for none).
    Q_INVOKABLE QQuickWebEngineProfile *prepare(const QUrl &pageUrl, const QString &referer,
                                                const QString &userAgent);

private:
    QQuickWebEngineProfile *m_profile = nullptr;
    EmbedRequestInterceptor *m_interceptor = nullptr;
};

} // namespace tarvo
