// The per-user registry as one INI file: a key is a group named by its path
// with '\' turned into '/'; a key exists exactly when its group exists.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// $LW_REGISTRY, else $XDG_CONFIG_HOME/lanternwick/registry.ini (~/.config);
// empty when neither HOME nor XDG_CONFIG_HOME is set: there is no registry.
std::string RegistryFilePath();
// The folder that holds the registry file (and other per-user secrets);
// empty when there is none.
std::string ConfigDirectory();

// Why the registry cannot be used, for the user (it names the file); empty
// when it can. A file that cannot be read is never written over: every read
// then finds nothing and every write fails.
std::string RegistryProblem(const std::string& file = RegistryFilePath());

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
    friend std::string RegistryProblem(const std::string& file);
    // Nothing when the file cannot be read; a missing file has no groups.
    std::optional<std::vector<Group>> Load(std::string* problem = nullptr) const;
    std::vector<Group> Groups() const;
    // One locked read-modify-write; change returns false when nothing is
    // to be written.
    bool Update(const std::function<bool(std::vector<Group>&)>& change);
    static std::string GroupName(std::string_view key);

    std::string file_;
    std::string current_; // group name of the open key, empty when none
};

// True when the key exists in the per-user registry.
bool RegKeyExists(std::string_view key);

} // namespace platform
