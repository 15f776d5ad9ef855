#pragma once

#include <string>

// Whether the computer runs on its battery, from the kernel's power supply folders
// (/sys/class/power_supply/NAME/{type,status,online}): a "Battery" that is discharging and
// no "Mains" supply online. A machine without such folders (a server, a container) is on
// mains.
class CPowerSupply {
public:
    static constexpr const char* kSystemRoot = "/sys/class/power_supply";
    // How many supplies are looked at: a real machine has a handful.
    static constexpr int kMaxSupplies = 64;

    // The folder that holds one folder per supply (tests bring a tree of their own).
    explicit CPowerSupply(std::string root = kSystemRoot);

    bool OnBattery() const;

private:
    // The first line of a small file of the supply, without white space around it; "" when
    // it cannot be read.
    static std::string Attribute(const std::string& supply, const char* name);

    std::string m_root;
};
