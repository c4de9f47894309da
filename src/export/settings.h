#pragma once
// The settings file: its name, its section, and each key with its default,
// in one place.

#include "platform/inifile.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// How the program wrote DATA, beside it: the day it meant and the short
// date format it used, so that a change of locale does not make another day
// of it. Written with DATA; empty: DATA is read in the current format.
inline constexpr SettingKey kDataRecord{"DATAREGISTO", ""};
// How many days up to DATA every catch-up reads again, for the punches that
// reach the database late; 0: none.
inline constexpr SettingKey kRever{"REVER", "0"};
// REVER's largest value: a year and a day, so that a leap year's day is
// read again a year later too.
inline constexpr int kMaxRever = 366;
// 1: a start minute missed today (the program started after it, the machine
// asleep through it, the clock moved past it) is made up at the next tick,
// once, when a day over is not exported yet; 0: only the start minute runs.
inline constexpr SettingKey kRecuperar{"RECUPERAR", "0"};

// Every key the program reads.
inline constexpr std::array kSettingKeys = {kInicio,     kData,  kFicheiro,
                                            kDataRecord, kRever, kRecuperar};

// A value the program does not take: one with a control character. A NUL
// cuts the value wherever the system reads it as a C string (a FICHEIRO
// with one would put every day in one undated file), and the others are no
// part of a time, a date, a number or a file name. The message names the
// key, and comes after "Erro: ".
class EUnusableSetting : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why `value` of `key` is not taken; nothing when it is.
std::optional<std::string> UnusableValue(const SettingKey& key, std::string_view value);
// The first key of kSettingKeys whose value is not taken, and why; nothing
// when every value is taken.
std::optional<std::string> UnusableSetting(const IniFile& file);

// Throws EUnusableSetting for a value that is not taken.
std::string ReadSetting(const IniFile& file, const SettingKey& key);
void WriteSetting(IniFile& file, const SettingKey& key, const std::string& value);
// Several keys in one replacement of the file.
void WriteSettings(IniFile& file, const std::vector<std::pair<SettingKey, std::string>>& values);

} // namespace tivano
