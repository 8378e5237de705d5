# The GStreamer media player and the idle-sleep inhibitor over D-Bus (login1, ScreenSaver).
vt_platform_library(vtp_playback
    VTGstMediaPlayer.cpp
    VTLogindInhibitor.cpp
    LIBS PkgConfig::GST Qt6::DBus
)
