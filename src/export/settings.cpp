#include "export/settings.h"

namespace tivano {

std::string ReadSetting(const IniFile& file, const SettingKey& key) {
    return file.ReadString(kSettingsSection, key.name, key.defaultValue);
}

void WriteSetting(IniFile& file, const SettingKey& key, const std::string& value) {
    file.WriteString(kSettingsSection, key.name, value);
}

} // namespace tivano
