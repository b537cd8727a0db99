/*
 * The D-Bus adaptor that exposes a player window as the MPRIS Player interface. The hand-written
 * introspection XML must list the same methods and properties as the Q_PROPERTY lines and public
 * slots below. The slots and properties are what the bus dispatches to, while the XML is what
 * clients read. Rate is fixed at 1.0, the navigation flags read no() while Next and Previous do
 * nothing, and every other read or command goes to MprisService.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QVariantMap>

namespace tarvo::shell {

// Only a pointer is kept, so a forward declaration is enough; the .cpp file includes the full
// class.
class MprisService;

// org.mpris.MediaPlayer2.Player: what plays and how to steer it.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    // Written out for the annotations: Position changes all the time and is never announced
    // (clients ask for it), which clients learn from the interface description.
    Q_CLASSINFO(
        "D-Bus Introspection",
        "  <interface name=\"org.mpris.MediaPlayer2.Player\">\n"
        "    <method name=\"Next\"/>\n"
        "    <method name=\"Previous\"/>\n"
        "    <method name=\"Pause\"/>\n"
        "    <method name=\"PlayPause\"/>\n"
        "    <method name=\"Stop\"/>\n"
        "    <method name=\"Play\"/>\n"
        "    <method name=\"Seek\"><arg direction=\"in\" type=\"x\" name=\"Offset\"/></method>\n"
        "    <method name=\"SetPosition\">\n"
        "      <arg direction=\"in\" type=\"o\" name=\"TrackId\"/>\n"
        "      <arg direction=\"in\" type=\"x\" name=\"Position\"/>\n"
        "    </method>\n"
        "    <method name=\"OpenUri\"><arg direction=\"in\" type=\"s\" name=\"Uri\"/></method>\n"
        "    <signal name=\"Seeked\"><arg type=\"x\" name=\"Position\"/></signal>\n"
        "    <property name=\"PlaybackStatus\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"Rate\" type=\"d\" access=\"readwrite\"/>\n"
        "    <property name=\"Metadata\" type=\"a{sv}\" access=\"read\">\n"
        "      <annotation name=\"org.qtproject.QtDBus.QtTypeName\" value=\"QVariantMap\"/>\n"
        "    </property>\n"
        "    <property name=\"Volume\" type=\"d\" access=\"readwrite\"/>\n"
        "    <property name=\"Position\" type=\"x\" access=\"read\">\n"
        "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"false\"/>\n"
        "    </property>\n"
        "    <property name=\"MinimumRate\" type=\"d\" access=\"read\"/>\n"
        "    <property name=\"MaximumRate\" type=\"d\" access=\"read\"/>\n"
        "    <property name=\"CanGoNext\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"CanGoPrevious\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"CanPlay\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"CanPause\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"CanSeek\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"CanControl\" type=\"b\" access=\"read\">\n"
        "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"false\"/>\n"
        "    </property>\n"
        "  </interface>\n")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ yes)
public:
    // The service becomes the adaptor's QObject parent, so it owns and deletes the adaptor.
    explicit MprisPlayerAdaptor(MprisService *service);

    QString playbackStatus() const;
    // Also backs MinimumRate and MaximumRate, so clients see a range of exactly 1.0 to 1.0.
    double rate() const { return 1.0; }
    // Writes from clients are accepted and dropped, so Rate never leaves 1.0.
    void setRate(double) {} // one speed: live sport
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double volume);
    qlonglong position() const;
    bool canPlay() const;
    bool canPause() const;
    bool canSeek() const;
    // Backs CanControl, which is always true and, per the XML, never announces a change.
    bool yes() const { return true; }
    // Backs CanGoNext and CanGoPrevious, matching the empty Next and Previous slots.
    bool no() const { return false; }

public slots:
    // Present because the interface lists Next and Previous; calls to them succeed and change
    // nothing.
    void Next() {}
    void Previous() {}
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // Slot names match the D-Bus method names exactly, because the adaptor exports its public
    // slots under their own names.
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath &TrackId, qlonglong Position);
    void OpenUri(const QString &Uri);

signals:
    // Emitted only when the service emits seeked, through the connection made in the constructor.
    void Seeked(qlonglong Position);

private:
    // Not owned: this is the parent, and it outlives the adaptor.
    MprisService *m_service;
};

} // namespace tarvo::shell
