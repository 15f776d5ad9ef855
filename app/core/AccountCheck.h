#pragma once

#include <string>

// Checks an account's password and that the account may be used now, through PAM with the
// service "clipharvest" (installed as /etc/pam.d/clipharvest, which includes the system's
// common-auth and common-account). A user may check his own password without privileges.
class CAccountCheck {
public:
    static constexpr const char* kService = "clipharvest";
    enum class Result {
        Accepted,
        Refused,     // wrong password, or the account may not be used
        Unavailable, // PAM could not be asked (no service file, a module missing)
    };
    // The service file is read from confdir when one is given (tests bring their own),
    // else from the system's PAM configuration.
    explicit CAccountCheck(std::string confdir = {});
    // Authenticates the user with the password (an empty password is refused) and checks
    // his account. The error text says why a check did not accept.
    Result Check(const std::string& user, const std::string& password, std::string& error) const;

private:
    std::string m_confdir;
};
