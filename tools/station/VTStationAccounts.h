#pragma once
// The station's one demo account, its login sessions and the captchas.
//
// A login needs the account's alias and password and the solution of a captcha that this station
// issued; each captcha id serves one login attempt, as on the service. A session is a random
// token, sent back in the cookie dbcl2 as "<user id>:<token>". Passwords and tokens never reach
// the log. Thread-safe.

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

struct VTStationAccount {
    std::string alias; // what the login form's "alias" holds
    std::string password;
    std::string name;      // display name
    std::string userId;    // decimal text
    std::string proStatus; // "S" for a paid account, "E" for a free one
};

class VTStationAccounts {
public:
    VTStationAccounts(VTStationAccount demo, std::string captchaWord);

    const VTStationAccount& demo() const { return demo_; }
    const std::string& captchaWord() const { return captchaWord_; }

    std::string issueCaptcha();
    bool captchaKnown(const std::string& id) const;

    struct LoginResult {
        bool ok = false;
        int errNo = 0;
        std::string errMsg;
        std::string cookieValue; // dbcl2 on success
        std::string ck;          // the short form token cookie "ck"
    };
    LoginResult login(const std::string& alias, const std::string& password, const std::string& solution,
                      const std::string& captchaId);
    // login(), then the change handler when a session was made.
    LoginResult loginAndNotify(const std::string& alias, const std::string& password,
                               const std::string& solution, const std::string& captchaId);

    // Accepts `token` as a session of the demo account (the --session option).
    void addSession(const std::string& token);
    // The account of a dbcl2 cookie value, or null.
    const VTStationAccount* accountForCookie(const std::string& cookieValue) const;
    int sessionCount() const;

    // The session tokens, for the state file, and back.
    std::set<std::string> sessions() const;
    void restoreSessions(const std::set<std::string>& tokens);
    // Called (outside the lock) after every new session.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

    static std::string randomText(std::size_t length, const char* alphabet);

private:
    VTStationAccount demo_;
    std::string captchaWord_;
    mutable std::mutex mutex_;
    std::set<std::string> captchas_;
    std::set<std::string> sessions_;
    std::function<void()> changed_;
};
