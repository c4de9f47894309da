#include "export/_dm.h"

#include "export/dayfile.h"
#include "export/settings.h"
#include "platform/codepage.h"
#include "platform/dateformat.h"

#include <chrono>
#include <stdexcept>

namespace tivano {

Tdm::Tdm(std::string connectionFile)
    : cn(std::move(connectionFile)),
      q_marcacoes("q_marcacoes", cn,
                  "SELECT * FROM marcacoes WHERE dataval = :data ORDER BY datahora, sentido",
                  {&q_marcacoesid, &q_marcacoesdataval, &q_marcacoesdatahora, &q_marcacoessentido,
                   &q_marcacoesempid, &q_marcacoesempname, &q_marcacoessentidochar,
                   &q_marcacoesdiasemana}),
      q_mindata("q_mindata", cn, "SELECT MIN(dataval) AS data FROM marcacoes", {&q_mindatadata}) {}

ExportHooks& exportHooks() {
    static ExportHooks hooks;
    return hooks;
}

namespace {

// The day numbers an export can count with.
constexpr int kFirstDay = 0;
constexpr int kLastDay = 65535;

// Runs the window's message loop now and then while lines are written (not
// after every line: lines come much faster than the eye), and after every day.
class MessagePump {
public:
    explicit MessagePump(const ExportHooks& hooks)
        : run_(hooks.processMessages), interval_(hooks.pumpInterval) {}

    void AfterLine() {
        if (Clock::now() - last_ >= interval_)
            Run();
    }
    void AfterDay() { Run(); }

private:
    using Clock = std::chrono::steady_clock;

    void Run() {
        if (run_)
            run_();
        last_ = Clock::now();
    }

    const std::function<void()>& run_;
    const std::chrono::milliseconds interval_;
    Clock::time_point last_ = Clock::now();
};

void CheckRange(int firstDay, int lastDay) {
    if (firstDay < kFirstDay || lastDay > kLastDay)
        throw std::runtime_error("Date out of range: only the days from " + DateToStr(kFirstDay) +
                                 " to " + DateToStr(kLastDay) + " can be exported");
}

void WriteLine(FileSink& file, const std::string& utf8) {
    file.write(Utf8ToCp1252(utf8));
    file.write(kLineEnd);
}

// Writes one day's file; the file takes the place of the day's earlier one
// only when all the day's punches are in it.
void ExportDay(Tdm& m, int day, MessagePump& pump) {
    const std::string name = DayFileName(ReadSetting(*ini, kFicheiro), day);
    std::unique_ptr<FileSink> file = exportHooks().createFile(name);
    WriteLine(*file, kDayFileHeader);

    TADOQuery& q = m.q_marcacoes; // closed: ExportDays and every day close it
    q.SetParameter("data", day);
    q.Open();
    while (!stopped && !q.Eof()) {
        WriteLine(*file, PunchLine(m));
        q.Next();
        pump.AfterLine();
    }
    const bool complete = q.Eof();
    q.Close();
    if (complete)
        file->commit();
}

} // namespace

bool ExportDays(TDateTime first, TDateTime last) {
    TADOQuery& q = dm->q_marcacoes;
    if (q.Active())
        q.Close();
    const int firstDay = DayNumber(first);
    const int lastDay = DayNumber(last);
    if (lastDay < firstDay)
        return true;

    try {
        CheckRange(firstDay, lastDay);
        MessagePump pump(exportHooks());
        for (int day = firstDay; day <= lastDay && !stopped; ++day) {
            ExportDay(*dm, day, pump);
            pump.AfterDay();
        }
        return true;
    } catch (const std::exception& e) {
        lasterror = e.what();
    } catch (...) {
        lasterror = "Unknown error";
    }
    q.Close();
    return false;
}

} // namespace tivano
