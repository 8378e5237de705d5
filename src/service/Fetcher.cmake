# The playlist protocol and the special playlists. The fetcher builds playable items, so a target
# linking vt_fetcher also links vt_playback (and vt_service for the request layer).
vt_core_library(vt_fetcher VTPlaylistFetcher.cpp VTPlaylistFetcher+Albums.cpp)
