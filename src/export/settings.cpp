#include "export/settings.h"

namespace tivano {

std::string ReadSetting(const IniFile& file, const SettingKey& key) {
    return file.ReadString(kSettingsSection, key.name, key.defaultValue);
}

void WriteSetting(IniFile& file, const SettingKey& key, const std::string& value) {
    file.WriteString(kSettingsSection, key.name, value);
}

void WriteSettings(IniFile& file, const std::vector<std::pair<SettingKey, std::string>>& values) {
    IniFile::KeyValues keyValues;
    for (const auto& [key, value] : values)
        keyValues.emplace_back(key.name, value);
    file.WriteStrings(kSettingsSection, keyValues);
}

} // namespace tivano
