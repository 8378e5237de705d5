/*
 * Checks logins for the demo account and keeps open captcha ids and session tokens in two sets
 * guarded by mutex_. An id from issueCaptcha() is spent by login(), which on success stores a
 * token that accountForCookie() later finds again from the cookie. The change handler runs from
 * loginAndNotify() alone.
 */
#include "VTStationAccounts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>

namespace {
// The size check keeps b[i] in range. The casts matter because std::tolower is undefined for the
// negative values a plain char can hold.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
} // namespace

VTStationAccounts::VTStationAccounts(VTStationAccount demo, std::string captchaWord)
    : demo_(std::move(demo)), captchaWord_(std::move(captchaWord)) {}

// The alphabet needs at least one character, or n - 1 wraps round. The separate mutex guards the
// shared device and lets login() call this while holding mutex_.
std::string VTStationAccounts::randomText(std::size_t length, const char* alphabet) {
    static std::mutex m;
    static std::random_device device;
    std::lock_guard lock(m);
    const std::size_t n = std::strlen(alphabet);
    std::uniform_int_distribution<std::size_t> pick(0, n - 1);
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        out.push_back(alphabet[pick(device)]);
    return out;
}

std::string VTStationAccounts::issueCaptcha() {
    std::string id = randomText(24, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") + ":en";
    std::lock_guard lock(mutex_);
    // The set can reach 10001 ids; the next call then leaves just its new id, and captchas issued
    // earlier fail with 1011.
    if (captchas_.size() > 10000)
        captchas_.clear(); // a runaway client must not grow the set without end
    captchas_.insert(id);
    return id;
}

bool VTStationAccounts::captchaKnown(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return captchas_.count(id) > 0;
}

VTStationAccounts::LoginResult VTStationAccounts::login(const std::string& alias, const std::string& password,
                                                        const std::string& solution,
                                                        const std::string& captchaId) {
    LoginResult r;
    std::lock_guard lock(mutex_);
    if (alias.empty() || password.empty()) {
        r.errNo = 1001;
        r.errMsg = "请输入用户名和密码";
        return r;
    }
    // Placed below the empty-field test, so a blank form keeps its captcha, while a wrong solution
    // or password uses it up.
    const bool captchaIssued = captchas_.erase(captchaId) > 0; // one attempt per captcha
    if (!captchaIssued || !equalsIgnoringCase(solution, captchaWord_)) {
        r.errNo = 1011;
        r.errMsg = "验证码不正确";
        return r;
    }
    if (!equalsIgnoringCase(alias, demo_.alias) || password != demo_.password) {
        r.errNo = 1012;
        r.errMsg = "用户名或密码错误";
        return r;
    }
    const std::string token = randomText(32, "0123456789abcdef");
    sessions_.insert(token);
    r.ok = true;
    r.cookieValue = demo_.userId + ":" + token;
    r.ck = randomText(4, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    return r;
}

VTStationAccounts::LoginResult VTStationAccounts::loginAndNotify(const std::string& alias,
                                                                 const std::string& password,
                                                                 const std::string& solution,
                                                                 const std::string& captchaId) {
    LoginResult r = login(alias, password, solution, captchaId);
    // login() has released mutex_ by now, so the handler can call sessions() without deadlocking
    // on the non-recursive mutex.
    if (r.ok && changed_)
        changed_();
    return r;
}

std::set<std::string> VTStationAccounts::sessions() const {
    std::lock_guard lock(mutex_);
    return sessions_;
}

void VTStationAccounts::restoreSessions(const std::set<std::string>& tokens) {
    std::lock_guard lock(mutex_);
    sessions_.insert(tokens.begin(), tokens.end());
}

void VTStationAccounts::addSession(const std::string& token) {
    std::lock_guard lock(mutex_);
    sessions_.insert(token);
}

const VTStationAccount* VTStationAccounts::accountForCookie(const std::string& cookieValue) const {
    // With user id 42, "42:abc" splits at the first colon and abc must be in sessions_. The
    // returned pointer refers to demo_, so it must not outlive this object.
    const auto colon = cookieValue.find(':');
    if (colon == std::string::npos)
        return nullptr;
    if (cookieValue.substr(0, colon) != demo_.userId)
        return nullptr;
    std::lock_guard lock(mutex_);
    return sessions_.count(cookieValue.substr(colon + 1)) ? &demo_ : nullptr;
}

int VTStationAccounts::sessionCount() const {
    std::lock_guard lock(mutex_);
    return int(sessions_.size());
}
