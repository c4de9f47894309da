#pragma once
// The day files: their names and their lines.

#include "platform/dateformat.h"
#include "platform/datetime.h"
#include "platform/regional.h"

#include <stdexcept>
#include <string>
#include <string_view>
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
inline constexpr std::string_view kLineEnd = "\r\n";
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

// A date that the day file cannot show so that its reader reads the same
// day back (YearsReadBack): "'0001-01-01 08:00:00' cannot be written ...".
class EAmbiguousDate : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The texts of DateToStr and DateTimeToStr as the day file's bytes
// (Windows-1252), written a million times a day file: the date text is made
// once for each new date, the time text in place. A text given is valid
// until the next call.
class DateTimeTexts {
public:
    // The years the file shows are those its reader reads back in the
    // current year (of the clock, when the texts are made).
    explicit DateTimeTexts(const FormatSettings& fs = Regional());

    // Each throws EAmbiguousDate for a date outside those years.
    // DateToStr's text.
    std::string_view Date(TDateTime value);
    // DateTimeToStr's two texts: the date, and the time (empty at midnight).
    struct Parts {
        std::string_view date;
        std::string_view time;
    };
    Parts DateAndTime(TDateTime value);
    // A null date-time's texts: day 0's, in whichever year the file shows
    // it (that form is what a null has always been written as).
    Parts NullDateAndTime();

private:
    Parts DateAndTime(TDateTime value, bool check);
    const std::string& DateText(long long days, TDateTime value, bool check);

    FormatSettings fs_;
    YearSpan years_;
    // Whether a time's text is its digits and separators alone, in ASCII:
    // its own bytes in the file.
    bool digitsAlone_;
    // The last date's text, by its day.
    bool haveDate_ = false;
    long long days_ = 0;
    std::string dateText_;
    bool dateReadsBack_ = false; // its year is among years_
    // The last value given to Date(), and its text.
    bool haveValue_ = false;
    TDateTime value_ = 0;
    std::string valueText_;
    // The last time's text.
    char timeDigits_[kLongTimeDigits];
    std::string timeText_;
    std::string timeBytes_;
};

// A punch as one line of the day file (Windows-1252), its line end
// included, added to the end of `out`.
void AppendPunchLine(const PunchFields& punch, DateTimeTexts& texts, std::string& out);

} // namespace tivano
