#include "export/_dm.h"

#include "export/backgroundcall.h"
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

PunchFields Tdm::Punch() const {
    return {q_marcacoesdataval, q_marcacoesdatahora, q_marcacoessentido,  q_marcacoessentidochar,
            q_marcacoesempid,   q_marcacoesempname,  q_marcacoesdiasemana};
}

namespace {

// The day numbers an export can count with.
constexpr int kFirstDay = 0;
constexpr int kLastDay = 65535;

// Runs the window's message loop now and then while lines are written (not
// after every line: lines come much faster than the eye), and after every day.
class MessagePump {
public:
    explicit MessagePump(const Tdm& module)
        : run_(module.processMessages), interval_(module.pumpInterval),
          calls_(module.backgroundCalls) {}

    void AfterLine() {
        if (Clock::now() - last_ >= interval_)
            Run();
    }
    void AfterDay() { Run(); }
    // Runs `step` off this thread, the loop running meanwhile (and then
    // `afterRun`): a connect or a query can take seconds (up to the login and
    // query timeouts), and so can making a large day file durable on a slow
    // disk.
    void During(const std::function<void()>& step, const std::function<void()>& afterRun = {}) {
        if (!run_) {
            step();
            return;
        }
        RunPumping(
            step,
            [&] {
                Run();
                if (afterRun)
                    afterRun();
            },
            interval_, calls_);
    }

private:
    using Clock = std::chrono::steady_clock;

    void Run() {
        if (run_)
            run_();
        last_ = Clock::now();
    }

    const std::function<void()>& run_;
    const std::chrono::milliseconds interval_;
    BackgroundCalls* const calls_;
    Clock::time_point last_ = Clock::now();
};

void CheckRange(int firstDay, int lastDay) {
    if (firstDay < kFirstDay || lastDay > kLastDay)
        throw std::runtime_error("Date out of range: only the days from " + DateToStr(kFirstDay) +
                                 " to " + DateToStr(kLastDay) + " can be exported");
}

// One line at a time from UTF-8 to the day file's bytes, in buffers that
// keep their room from line to line and from day to day.
class LineWriter {
public:
    void Write(FileSink& file, std::string_view utf8) {
        bytes_.clear();
        AppendUtf8AsCp1252(bytes_, utf8);
        bytes_ += kLineEnd;
        file.write(bytes_);
    }
    void WritePunch(FileSink& file, const PunchFields& punch) {
        line_.clear();
        AppendPunchLine(punch, texts_, line_);
        Write(file, line_);
    }

private:
    DateTimeTexts texts_;
    std::string line_;
    std::string bytes_;
};

// Opens the day's query off this thread. "Interromper..." meanwhile stops
// the opening: the query is cancelled on the server, or the opening goes no
// further than the step it is in. False when it was so interrupted.
bool OpenUnlessInterrupted(TADOQuery& q, const OpeningStepHook& beforeStep, MessagePump& pump) {
    pump.During([&] { q.Open(beforeStep); },
                [&q] {
                    if (stopped)
                        q.Interrupt();
                });
    return q.Active();
}

// Writes one day's file; the file takes the place of the day's earlier one
// only when all the day's punches are in it (and, for a day read again, when
// they changed).
void ExportDay(Tdm& m, int day, MessagePump& pump, LineWriter& writer, ExportCounts& counts,
               DayReview& review) {
    ++counts.daysBegun;
    counts.lastDayBegun = day;
    const std::string name = DayFileName(ReadSetting(*ini, kFicheiro), day);
    const std::unique_ptr<DigestingSink> file = review.Sink(m.createFile(name), day);
    writer.Write(*file, kDayFileHeader);

    TADOQuery& q = m.q_marcacoes; // closed: ExportDays and every day close it
    q.SetParameter("data", day);
    if (!OpenUnlessInterrupted(q, m.beforeOpeningStep, pump))
        return;
    const PunchFields punch = m.Punch();
    int punches = 0;
    while (!stopped && !q.Eof()) {
        writer.WritePunch(*file, punch);
        ++punches;
        q.Next();
        pump.AfterLine();
    }
    const bool complete = q.Eof();
    q.Close();
    if (!complete)
        return;
    const DayReview::Verdict verdict = review.Judge(day, name, *file, punches);
    if (verdict.putInPlace) {
        // The file's last bytes to disk, and into place.
        pump.During([&file] { file->commit(); });
        ++counts.daysWritten;
        counts.punches += punches;
    }
    review.Settle(verdict, counts.rewritten, counts.recordProblem);
}

} // namespace

bool ExportDays(TDateTime first, TDateTime last, ExportCounts* counts,
                std::optional<int> reviewedUpTo) {
    ExportCounts ignored;
    ExportCounts& written = counts ? *counts : ignored;
    written = {};
    TADOQuery& q = dm->q_marcacoes;
    if (q.Active())
        q.Close();
    const int firstDay = DayNumber(first);
    const int lastDay = DayNumber(last);
    if (lastDay < firstDay)
        return true;

    MessagePump pump(*dm);
    DayReview review(reviewedUpTo, dm->createRecordFile, DayNumber(Date()),
                     [&pump](const std::function<void()>& step) { pump.During(step); });
    try {
        CheckRange(firstDay, lastDay);
        LineWriter writer;
        for (int day = firstDay; day <= lastDay && !stopped; ++day) {
            ExportDay(*dm, day, pump, writer, written, review);
            pump.AfterDay();
        }
        review.Flush(written.recordProblem);
        return true;
    } catch (const std::exception& e) {
        lasterror = e.what();
    } catch (...) {
        lasterror = "Unknown error";
    }
    q.Close();
    // The days put in place before the failure are recorded too.
    review.Flush(written.recordProblem);
    return false;
}

std::string DeriveLastExported(Tdm& module, TDateTime today) {
    TADOQuery& q = module.q_mindata;
    struct CloseOnExit {
        TADOQuery& q;
        ~CloseOnExit() { q.Close(); }
    } closer{q};
    // A MIN over a large table can take a while: the program keeps answering.
    MessagePump(module).During([&q] { q.Open(); });
    if (q.Eof() || module.q_mindatadata.IsNull())
        return DateToStr(DayNumber(today) - 1);
    return DateToStr(DayNumber(module.q_mindatadata.AsDateTime()) - 1);
}

} // namespace tivano
