#pragma once

// Channel ids with a meaning of their own, as the service numbers them.

namespace VTChannelIDs {

inline constexpr int kPrivate = 0;     // the personal channel; also where musician lists play
inline constexpr int kDefault = 1;     // the first public channel, played when none was chosen
inline constexpr int kLiked = -3;      // the liked songs
inline constexpr int kSoundtrack = 10; // where soundtrack lists play

} // namespace VTChannelIDs
