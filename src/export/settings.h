#pragma once
// The settings file: its name, its section, and each key with its default,
// in one place.

#include "platform/inifile.h"

#include <string>

namespace tivano {

// Relative to the working directory, not to the program's folder.
inline constexpr const char* kSettingsFileName = "./TivanoMarcacoes.ini";
inline constexpr const char* kSettingsSection = "OPCOES";

struct SettingKey {
    const char* name;
    const char* defaultValue;
};

// Daily start time of the scheduled export; empty: no scheduled export.
inline constexpr SettingKey kInicio{"INICIO", ""};
// Last day exported in full; empty: derived from the earliest punch.
inline constexpr SettingKey kData{"DATA", ""};
// Base path of the day files; "\" separates folders as on Windows.
inline constexpr SettingKey kFicheiro{"FICHEIRO", ".\\MARCACOES"};

std::string ReadSetting(const IniFile& file, const SettingKey& key);
void WriteSetting(IniFile& file, const SettingKey& key, const std::string& value);

} // namespace tivano
