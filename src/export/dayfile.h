#pragma once
// The day files: their names and their lines.

#include "platform/datetime.h"
#include "platform/regional.h"

#include <string>
#include <vector>

namespace tivano {

class TField;

// The fields of a punch as the day file writes them, in its order.
struct PunchFields {
    const TField& dataval;
    const TField& datahora;
    const TField& sentido;
    const TField& sentidochar;
    const TField& empid;
    const TField& empname;
    const TField& diasemana;
};

inline constexpr const char* kDayFileHeader =
    "DATAVALOR;DATAHORA;CODMOV;SENTIDO;OPERADOR;NOME;DSEMANA";
inline constexpr const char* kLineEnd = "\r\n";
// Names of 260 characters or more are refused.
inline constexpr std::size_t kMaxDayFileName = 259;

// `base` (with "\" as a folder separator), "-", the date as YYYYMMDD (the
// year unpadded) and ".csv". Throws when the name is too long.
std::string DayFileName(const std::string& base, int dayNumber);

// The folder where the day files of `base` (FICHEIRO) are made: "." when
// `base` names none.
std::string DayFilesFolder(std::string base);

// Removes the hidden temporary day files that a program killed in the middle
// of a day left in the folder of the day files of `base` (FICHEIRO), when
// the process that made them is gone; the paths removed.
std::vector<std::string> RemoveLeftTemporaryDayFiles(const std::string& base);

// The texts of DateToStr and DateTimeToStr, written a million times a day
// file: the date text is made once for each new date, the time text in place.
class DateTimeTexts {
public:
    explicit DateTimeTexts(const FormatSettings& fs = Regional());

    void AppendDate(std::string& out, TDateTime value);
    void AppendDateTime(std::string& out, TDateTime value);

private:
    const std::string& DateText(TDateTime value);

    FormatSettings fs_;
    // The last date's text.
    bool haveDate_ = false;
    DateParts date_;
    std::string dateText_;
    // The last value written by AppendDate, and its text.
    bool haveValue_ = false;
    TDateTime value_ = 0;
    std::string valueText_;
};

// A punch as one line (UTF-8, no line end), added to the end of `line`.
void AppendPunchLine(const PunchFields& punch, DateTimeTexts& texts, std::string& line);

} // namespace tivano
