// The per-user registry as one INI file: a key is a group named by its path
// with '\' turned into '/'; a key exists exactly when its group exists.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// $LW_REGISTRY, else $XDG_CONFIG_HOME/lanternwick/registry.ini (~/.config).
std::string RegistryFilePath();
// The folder that holds the registry file (and other per-user secrets).
std::string ConfigDirectory();

class TRegistry {
public:
    explicit TRegistry(std::string file = RegistryFilePath());

    bool KeyExists(std::string_view key) const;
    // Opens a key as the current key; creates it only when canCreate.
    bool OpenKey(std::string_view key, bool canCreate);
    void CloseKey() { current_.clear(); }
    bool CreateKey(std::string_view key);
    bool DeleteKey(std::string_view key);

    bool ValueExists(std::string_view name) const;
    std::optional<std::string> ReadString(std::string_view name) const;
    std::optional<int> ReadInteger(std::string_view name) const;
    bool WriteString(std::string_view name, std::string_view value);
    bool WriteInteger(std::string_view name, int value);
    bool DeleteValue(std::string_view name);

    const std::string& CurrentKey() const { return current_; }

private:
    struct Group {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;
    };
    std::vector<Group> Load() const;
    bool Save(const std::vector<Group>& groups) const;
    static std::string GroupName(std::string_view key);

    std::string file_;
    std::string current_; // group name of the open key, empty when none
};

} // namespace platform
