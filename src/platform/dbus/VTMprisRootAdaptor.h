#pragma once
// org.mpris.MediaPlayer2 for VTMprisService: the identity, the "vantle" link scheme, and Raise and
// Quit when the service has handlers for them (Raise opens the panel, so only with a display).

#include "base/VTExport.h"

#include <QDBusAbstractAdaptor>
#include <QStringList>

class VTMprisService;

class VANTLE_EXPORT VTMprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit VTMprisRootAdaptor(VTMprisService* service);

    bool canQuit() const;
    bool canRaise() const;
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Vantle"); }
    QString desktopEntry() const { return QStringLiteral("vantle"); }
    QStringList supportedUriSchemes() const { return {QStringLiteral("vantle")}; }
    QStringList supportedMimeTypes() const { return {}; }

public Q_SLOTS:
    void Raise();
    void Quit();

private:
    VTMprisService* service_;
};
