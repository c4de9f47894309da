#pragma once
// The day files: their names and their lines.

#include "platform/datetime.h"

#include <string>

namespace tivano {

class Tdm;

inline constexpr const char* kDayFileHeader = "DATAVALOR;DATAHORA;CODMOV;SENTIDO;OPERADOR;NOME;DSEMANA";
inline constexpr const char* kLineEnd = "\r\n";
// Names of 260 characters or more are refused.
inline constexpr std::size_t kMaxDayFileName = 259;

// `base` (with "\" as a folder separator), "-", the date as YYYYMMDD (the
// year unpadded) and ".csv". Throws when the name is too long.
std::string DayFileName(const std::string& base, int dayNumber);

// The current punch of the day query as one line (UTF-8, no line end).
std::string PunchLine(const Tdm& module);

} // namespace tivano
