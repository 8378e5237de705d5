#pragma once
// How a service answered a request about listens.

enum class VTScrobbleOutcome {
    Accepted,  // taken (for a batch: every listen of it)
    Rejected,  // refused for good (a 4xx that is no auth error): not sent again
    AuthError, // the token, session or application key is not valid: the service stops
    Retry      // no answer, a server error or "slow down": sent again later
};
