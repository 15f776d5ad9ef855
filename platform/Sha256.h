#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct evp_md_ctx_st;

// SHA-256 through libcrypto's EVP interface, fed piece by piece. The digest comes out as
// 64 lower-case hexadecimal digits, as sha256sum prints it.
class CSha256 {
public:
    // Bytes read at a time by FileDigest.
    static constexpr size_t kFileBlockBytes = 1024 * 1024;

    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    // False once libcrypto refused a step (no memory); Final then gives "".
    bool IsValid() const { return m_valid; }
    void Update(const void* data, size_t size);
    // The digest of everything given since construction or the last Final; the object
    // starts afresh for the next message.
    std::string Final();

    // The digest and size of the whole file at `path`, read in large blocks. False with the
    // reason in `error` when it cannot be opened or read to its end (or is not a regular
    // file).
    static bool FileDigest(const std::string& path, std::string& hex, uint64_t& bytes, std::string& error);

private:
    void Begin();

    evp_md_ctx_st* m_context = nullptr;
    bool m_valid = false;
};
