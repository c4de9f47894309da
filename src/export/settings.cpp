/*
 * Reads and writes the keys of the settings section, and keeps values with control characters from
 * reaching the callers. Both the check of all keys and the reading of one go through RawSetting
 * and UnusableValue, so they judge a value alike.
 */
#include "export/settings.h"

#include "platform/codepage.h"

namespace tivano {

namespace {

std::string RawSetting(const IniFile& file, const SettingKey& key) {
    return file.ReadString(kSettingsSection, key.name, key.defaultValue);
}

} // namespace

std::optional<std::string> UnusableValue(const SettingKey& key, std::string_view value) {
    const std::optional<ControlCharacter> control = FirstControlCharacter(value);
    if (!control)
        return std::nullopt;
    return std::string(key.name) + " in " + kSettingsFileName + " holds a control character (" +
           CodePointText(control->code) + ") at character " + std::to_string(control->place) +
           ": the value is not used";
}

// Stops at the first bad value in the order of kSettingKeys, so a second one is reported only once
// the first is mended.
std::optional<std::string> UnusableSetting(const IniFile& file) {
    for (const SettingKey& key : kSettingKeys)
        if (auto problem = UnusableValue(key, RawSetting(file, key)))
            return problem;
    return std::nullopt;
}

std::string ReadSetting(const IniFile& file, const SettingKey& key) {
    std::string value = RawSetting(file, key);
    if (auto problem = UnusableValue(key, value))
        throw EUnusableSetting(*problem);
    return value;
}

void WriteSetting(IniFile& file, const SettingKey& key, const std::string& value) {
    file.WriteString(kSettingsSection, key.name, value);
}

// Gathers the pairs first and hands them over in one call, so that keys that belong together, as
// DATA and DATAREGISTO do, change together.
void WriteSettings(IniFile& file, const std::vector<std::pair<SettingKey, std::string>>& values) {
    IniFile::KeyValues keyValues;
    for (const auto& [key, value] : values)
        keyValues.emplace_back(key.name, value);
    file.WriteStrings(kSettingsSection, keyValues);
}

} // namespace tivano
