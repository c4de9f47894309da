#include "control/statuscheck.h"

#include "control/lastexported.h"

#include "platform/dateformat.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tivano {

namespace {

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
    for (const std::string& warning : record.warnings)
        findings.push_back({StatusLevel::Warning, warning});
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
    const LastExported data = ReadLastExported(facts.data, facts.dataRecord, facts.formats);
    if (const auto* error = std::get_if<LastExportedError>(&data)) {
        findings.push_back({StatusLevel::Critical, error->message});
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

std::string LastRunText(const RunRecord& record) {
    std::string time = record.localTime;
    std::replace(time.begin(), time.end(), 'T', ' ');
    return record.text + " às " + time + " (" + KindText(record.kind) + ")";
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
    for (const Finding& finding : findings)
        parts.push_back(finding.text);
    if (const auto* record = std::get_if<RunRecord>(&facts.record))
        parts.push_back((parts.empty() ? "" : "última: ") + LastRunText(*record));
    if (dataDay)
        parts.push_back("DATA " + IsoDate(*dataDay));
    else if (facts.data.empty() && !facts.settingsProblem)
        parts.push_back("DATA vazia");

    std::string line = std::string("TIVANO ") + LevelName(level) + " -";
    for (std::size_t i = 0; i < parts.size(); ++i)
        line += (i == 0 ? " " : "; ") + parts[i];
    // One line, whatever a message holds.
    for (char& c : line)
        if (c == '\n' || c == '\r' || c == '|')
            c = c == '|' ? '/' : ' ';
    return {level, line + " | " + PerformanceData(facts, dataDay)};
}

} // namespace tivano
