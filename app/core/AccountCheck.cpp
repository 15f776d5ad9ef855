/*
 * Authenticates a user name and password through PAM, then asks PAM whether the account may be
 * used, and reduces the outcome to accepted, refused or unavailable. Check starts a transaction
 * for kService with Converse as its conversation and the password as that conversation's data, so
 * every hidden prompt PAM asks is answered with it. Authentication runs before account management,
 * and every path that started a transaction ends it once, including the ones through Fail.
 */
#include "app/core/AccountCheck.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

namespace {
// Answers PAM's questions: the password for every hidden prompt, nothing for the others.
int Converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data)
{
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    // PAM takes the response array and frees it and each resp with free, hence calloc and strdup;
    // the zeroing leaves resp null for the prompts that are skipped.
    auto* answers = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (!answers)
        return PAM_BUF_ERR;
    const auto* password = static_cast<const std::string*>(data);
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style != PAM_PROMPT_ECHO_OFF)
            continue;
        answers[i].resp = strdup(password->c_str());
        if (!answers[i].resp) {
            for (int j = 0; j < i; ++j)
                std::free(answers[j].resp);
            std::free(answers);
            return PAM_BUF_ERR;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

CAccountCheck::Result Fail(pam_handle_t* handle, int status, const char* step, std::string& error)
{
    error = std::string(step) + ": " + pam_strerror(handle, status);
    // Statuses that reject the user or the password are Refused; any other status, such as a
    // missing module or a system error, is Unavailable.
    const bool refused = status == PAM_AUTH_ERR || status == PAM_USER_UNKNOWN || status == PAM_ACCT_EXPIRED ||
                         status == PAM_NEW_AUTHTOK_REQD || status == PAM_PERM_DENIED || status == PAM_MAXTRIES ||
                         status == PAM_CRED_INSUFFICIENT;
    pam_end(handle, status);
    return refused ? CAccountCheck::Result::Refused : CAccountCheck::Result::Unavailable;
}
} // namespace

CAccountCheck::CAccountCheck(std::string confdir) : m_confdir(std::move(confdir)) {}

CAccountCheck::Result CAccountCheck::Check(const std::string& user, const std::string& password,
                                           std::string& error) const
{
    if (user.empty() || password.empty()) {
        error = user.empty() ? "no user name" : "no password";
        return Result::Refused;
    }
    // The cast only fits the conversation's void pointer: Converse reads the password and never
    // writes it.
    const pam_conv conversation{Converse, const_cast<std::string*>(&password)};
    pam_handle_t* handle = nullptr;
    const int started = pam_start_confdir(kService, user.c_str(), &conversation,
                                          m_confdir.empty() ? nullptr : m_confdir.c_str(), &handle);
    if (started != PAM_SUCCESS) {
        error = std::string("PAM cannot start the service \"") + kService + "\": " + pam_strerror(handle, started);
        if (handle)
            pam_end(handle, started);
        return Result::Unavailable;
    }
    if (const int status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK); status != PAM_SUCCESS)
        return Fail(handle, status, "authentication", error);
    if (const int status = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK); status != PAM_SUCCESS)
        return Fail(handle, status, "account", error);
    pam_end(handle, PAM_SUCCESS);
    error.clear();
    return Result::Accepted;
}
