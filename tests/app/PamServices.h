#pragma once

#include "app/core/AccountCheck.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <string>

inline constexpr char kPassword[] = "s3cret pass";

// PAM configurations in folders of the test's own: "permit" accepts kPassword for any user
// and lets every account in, "deny" accepts the password but refuses the account, "none"
// has no service at all.
class PamServices {
public:
    PamServices()
    {
        // pam_exec hands the password on standard input, ended by a NUL.
        const std::string script = m_dir.Write("check-password", std::string("#!/bin/sh\n"
                                                                              "given=$(tr -d '\\000')\n"
                                                                              "[ \"$given\" = \"") +
                                                                      kPassword + "\" ]\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // As the system's common-auth does: a check that fails (pam_exec says "system
        // error" for any command that fails) falls through to pam_deny, a refusal.
        const std::string auth = "auth [success=1 default=ignore] pam_exec.so expose_authtok quiet " + script +
                                 "\nauth requisite pam_deny.so\nauth required pam_permit.so\n";
        Service("permit", auth + "account required pam_permit.so\n");
        Service("deny", auth + "account required pam_deny.so\n");
        std::filesystem::create_directories(Confdir("none"));
    }
    std::string Confdir(const std::string& name) const { return m_dir.File(name); }

private:
    void Service(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories(Confdir(name));
        m_dir.Write(name + "/" + CAccountCheck::kService, text);
    }

    CTempDir m_dir;
};
