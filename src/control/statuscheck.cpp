#include "control/statuscheck.h"

#include "control/lastexported.h"

#include "platform/codepage.h"
#include "platform/dateformat.h"

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

namespace tivano {

namespace {

// The line's length. Monitors cut a plugin's output (NRPE 2, still common
// between a monitor and the machine it watches, carries 1,024 bytes with
// the terminating zero; Nagios keeps a first line of a few kilobytes):
// within 1,023 bytes the performance data at its end always arrives whole.
// The findings that the line lists, each cut to kMaxPartBytes (the worst,
// which a monitor's summary shows first, to kMaxWorstPartBytes, so that
// what it tells the operator to do comes whole), with the last run, DATA
// and the performance data, come to about 1,200 bytes at the very most;
// the last cut, that of the whole line before its performance data, then
// takes the end of the last run's text.
constexpr std::size_t kMaxStatusLine = 1023;
constexpr std::size_t kMaxPartBytes = 160;
constexpr std::size_t kMaxWorstPartBytes = 400;
constexpr std::size_t kListedFindings = 4;
// More days written again than this are given as a count.
constexpr std::size_t kListedRewrittenDays = 3;

// What a monitor is told of, and how bad it is.
struct Finding {
    StatusLevel level;
    std::string text;
};

// A failure outweighs not knowing, which outweighs a warning.
int Severity(StatusLevel level) {
    switch (level) {
    case StatusLevel::Ok:
        return 0;
    case StatusLevel::Warning:
        return 1;
    case StatusLevel::Unknown:
        return 2;
    case StatusLevel::Critical:
        break;
    }
    return 3;
}

const char* LevelName(StatusLevel level) {
    switch (level) {
    case StatusLevel::Ok:
        return "OK";
    case StatusLevel::Warning:
        return "WARNING";
    case StatusLevel::Critical:
        return "CRITICAL";
    case StatusLevel::Unknown:
        break;
    }
    return "UNKNOWN";
}

const char* KindText(RunKind kind) {
    switch (kind) {
    case RunKind::Scheduled:
        return "agendada";
    case RunKind::RunNow:
        return "processar já";
    case RunKind::Day:
        break;
    }
    return "dia pedido";
}

long long FloorDiv(long long value, long long by) {
    return value / by - (value % by < 0 ? 1 : 0);
}

int Today(TDateTime now) {
    return static_cast<int>(std::floor(now));
}

std::string Days(int count) {
    return std::to_string(count) + (count == 1 ? " dia" : " dias");
}

void JudgeRecord(const RecordRead& read, std::vector<Finding>& findings) {
    if (std::holds_alternative<NoRecord>(read)) {
        findings.push_back({StatusLevel::Unknown, "nenhuma exportação registada nesta pasta"});
        return;
    }
    if (const auto* damaged = std::get_if<DamagedRecord>(&read)) {
        findings.push_back(
            {StatusLevel::Unknown, "o registo da última exportação não se lê: " + damaged->why});
        return;
    }
    const RunRecord& record = std::get<RunRecord>(read);
    if (record.result == RunResult::Failed || record.result == RunResult::ExceptionReport)
        findings.push_back({StatusLevel::Critical, "a última exportação falhou"});
    if (record.result == RunResult::Interrupted)
        findings.push_back({StatusLevel::Warning, "a última exportação foi interrompida"});
    // Days written again come as one finding when there are many: a review
    // of a year writes up to 366 of them.
    std::vector<int> rewritten;
    for (const std::string& warning : record.warnings)
        if (const std::optional<int> day = RewrittenDayOfText(warning))
            rewritten.push_back(*day);
    const bool counted = rewritten.size() > kListedRewrittenDays;
    for (const std::string& warning : record.warnings)
        if (!counted || !RewrittenDayOfText(warning))
            findings.push_back({StatusLevel::Warning, warning});
    if (counted) {
        const auto [first, last] = std::minmax_element(rewritten.begin(), rewritten.end());
        findings.push_back({StatusLevel::Warning, std::to_string(rewritten.size()) +
                                                      " dias escritos de novo, de " +
                                                      IsoDate(*first) + " a " + IsoDate(*last)});
    }
}

std::string UnconfirmedDataText(const std::string& text, const UnconfirmedLastExported& data) {
    std::string readings;
    for (const std::string& reading : data.readings)
        readings += (readings.empty() ? "" : " ou ") + reading;
    return "DATA " + text + " ainda não confirmada por uma exportação: é " + readings +
           ", conforme o formato regional do programa; confirma-a a próxima exportação " +
           "completa (a agendada, --run-now ou \"Processar já\"), que escreve DATAREGISTO";
}

// DATA's day as the runs read it, or why it is none. The reader's own
// formats never decide it: a monitor's locale is not the program's.
std::variant<int, Finding> ReadData(const StatusFacts& facts) {
    std::optional<FormatSettings> known;
    if (facts.formatsOfARun)
        known = facts.formats;
    else if (const auto record = ParseDataRecord(facts.dataRecord, facts.formats))
        known = record->format; // the format the program last wrote DATA in
    if (known) {
        const LastExported data = ReadLastExported(facts.data, facts.dataRecord, *known);
        if (const auto* error = std::get_if<LastExportedError>(&data))
            return Finding{StatusLevel::Critical, error->message};
        return std::get<int>(data);
    }
    const LastExportedInAnyFormat data = ReadLastExportedInAnyFormat(facts.data, facts.formats);
    if (const auto* error = std::get_if<LastExportedError>(&data))
        return Finding{StatusLevel::Critical, error->message};
    if (const auto* unconfirmed = std::get_if<UnconfirmedLastExported>(&data))
        return Finding{StatusLevel::Unknown, UnconfirmedDataText(facts.data, *unconfirmed)};
    return std::get<int>(data);
}

// "45 s", "12 min", "3 h 5 min", "2 dias".
std::string AgeText(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(0, seconds);
    if (seconds < 60)
        return std::to_string(seconds) + " s";
    if (seconds < 3600)
        return std::to_string(seconds / 60) + " min";
    if (seconds < 86400)
        return std::to_string(seconds / 3600) + " h " + std::to_string(seconds % 3600 / 60) +
               " min";
    return Days(static_cast<int>(seconds / 86400));
}

// The calls the program gave up on a database or a disk that stopped
// answering and that still run, each holding its connection: a warning
// while any is left.
void JudgeCallsLeft(const RecordRead& read, std::int64_t nowEpoch, std::vector<Finding>& findings) {
    const auto* record = std::get_if<RunRecord>(&read);
    if (!record || record->callsLeft <= 0)
        return;
    findings.push_back({StatusLevel::Warning,
                        std::to_string(record->callsLeft) +
                            (record->callsLeft == 1 ? " chamada abandonada ainda em curso"
                                                    : " chamadas abandonadas ainda em curso") +
                            ", a mais antiga há " + AgeText(nowEpoch - record->oldestCallLeft)});
}

// The findings of DATA; its day when it is one.
std::optional<int> JudgeData(const StatusFacts& facts, std::vector<Finding>& findings) {
    if (facts.data.empty())
        return std::nullopt; // the next run derives it from the earliest punch
    const std::variant<int, Finding> data = ReadData(facts);
    if (const auto* finding = std::get_if<Finding>(&data)) {
        findings.push_back(*finding);
        return std::nullopt;
    }
    const int day = std::get<int>(data);
    const int yesterday = Today(facts.now) - 1;
    const int due = DueLastExportedDay(facts.now, TryStrToTime(facts.inicio, facts.formats));
    if (day < due)
        findings.push_back(
            {StatusLevel::Critical, "DATA atrasada: " + Days(yesterday - day) + " por exportar"});
    if (day > yesterday)
        findings.push_back(
            {StatusLevel::Warning, "DATA depois de ontem: os dias até lá não serão exportados"});
    return day;
}

// A text cut to at most `bytes` bytes, where a character begins, with
// "..." at its end when it was cut.
std::string CutUtf8(std::string text, std::size_t bytes) {
    if (text.size() <= bytes)
        return text;
    constexpr std::string_view kCut = "...";
    std::size_t end = bytes > kCut.size() ? bytes - kCut.size() : 0;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text.append(kCut.substr(0, std::min(kCut.size(), bytes - end)));
}

// A part of the line as a monitor shows it: printable, one line, no "|"
// (which starts the performance data), of bounded length.
std::string PartText(std::string text, std::size_t bytes = kMaxPartBytes) {
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t' || c == '|')
            c = c == '|' ? '/' : ' ';
    return CutUtf8(PrintableText(text), bytes);
}

std::string LastRunText(const RunRecord& record) {
    std::string time = record.localTime;
    std::replace(time.begin(), time.end(), 'T', ' ');
    return PartText(record.text) + " às " + PartText(time) + " (" + KindText(record.kind) + ")";
}

std::string PerformanceData(const StatusFacts& facts, std::optional<int> dataDay) {
    const RunRecord* record = std::get_if<RunRecord>(&facts.record);
    const std::string behind =
        dataDay ? std::to_string(std::max(0, Today(facts.now) - 1 - *dataDay)) : "U";
    const std::string punches = record ? std::to_string(record->punches) : "U";
    const std::string age =
        record ? std::to_string(std::max<std::int64_t>(0, facts.nowEpoch - record->epoch)) + "s"
               : "U";
    return "days_behind=" + behind + " punches=" + punches + " age=" + age;
}

} // namespace

int DueLastExportedDay(TDateTime now, std::optional<TDateTime> startTime) {
    if (!startTime)
        return Today(now) - 2;
    const TimeParts start = DecodeTime(*startTime);
    const long long dueAfter =
        ((start.hour * 60LL + start.minute) + kStatusGraceMinutes) * 60 * 1000;
    // The day whose run is due: today from its start minute plus the grace
    // on, the day before until then (a start minute late in the evening
    // lets the grace run past midnight).
    const long long ms = std::llround(now * kMSecsPerDay) - dueAfter;
    return static_cast<int>(FloorDiv(ms, kMSecsPerDay)) - 1;
}

StatusReport CheckStatus(const StatusFacts& facts) {
    std::vector<Finding> findings;
    JudgeRecord(facts.record, findings);
    JudgeCallsLeft(facts.record, facts.nowEpoch, findings);
    std::optional<int> dataDay;
    if (facts.settingsProblem)
        findings.push_back({StatusLevel::Unknown, *facts.settingsProblem});
    else
        dataDay = JudgeData(facts, findings);

    // The worst first: a monitor's summary may show no more.
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        return Severity(a.level) > Severity(b.level);
    });
    const StatusLevel level = findings.empty() ? StatusLevel::Ok : findings.front().level;
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < findings.size() && i < kListedFindings; ++i)
        parts.push_back(PartText(findings[i].text, i == 0 ? kMaxWorstPartBytes : kMaxPartBytes));
    if (findings.size() > kListedFindings)
        parts.push_back("e mais " + std::to_string(findings.size() - kListedFindings));
    if (const auto* record = std::get_if<RunRecord>(&facts.record))
        parts.push_back((parts.empty() ? "" : "última: ") + LastRunText(*record));
    if (dataDay)
        parts.push_back("DATA " + IsoDate(*dataDay));
    else if (facts.data.empty() && !facts.settingsProblem)
        parts.push_back("DATA vazia");

    std::string line = std::string("TIVANO ") + LevelName(level) + " -";
    for (std::size_t i = 0; i < parts.size(); ++i)
        line += (i == 0 ? " " : "; ") + parts[i];
    const std::string performance = " | " + PerformanceData(facts, dataDay);
    return {level, CutUtf8(line, kMaxStatusLine - std::min(performance.size(), kMaxStatusLine)) +
                       performance};
}

} // namespace tivano
