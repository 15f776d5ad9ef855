#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A CGI request target as the recorders' clients write it: "name.cgi?key=value,key=value".
// Parameters are split at ',' and at their first '='; %XX escapes in values are decoded
// (clients escape spaces and control bytes), nothing else is.
class CCgiQuery {
public:
    // `target` is the request target without its leading '/'.
    explicit CCgiQuery(std::string_view target);

    const std::string& Name() const { return m_name; }
    bool Has(std::string_view key) const;
    // The decoded value of the first parameter called `key`; empty when there is none.
    std::string Text(std::string_view key) const;
    // The value as a whole decimal number; nothing when absent or not a number.
    std::optional<int64_t> Number(std::string_view key) const;
    // Parameter number `index` (from 0, empty ones skipped) when it is a whole decimal number
    // without a '=' ("treal.jpg?60,1,3" has 60, 1 and 3); nothing otherwise.
    std::optional<int64_t> ItemNumber(size_t index) const;

private:
    static std::string Decoded(std::string_view value);
    static std::optional<int64_t> WholeNumber(std::string_view text);
    const std::string* Find(std::string_view key) const;

    std::string m_name;
    std::vector<std::pair<std::string, std::string>> m_parameters;
};
