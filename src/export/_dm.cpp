#include "export/_dm.h"

#include "export/backgroundcall.h"
#include "export/dataset.h"
#include "export/dayfile.h"
#include "export/settings.h"
#include "platform/dateformat.h"
#include "platform/ioerror.h"

#include <chrono>
#include <exception>
#include <optional>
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

std::shared_ptr<Tdm> Tdm::ForOneRead() {
    if (!reader_) {
        reader_ = std::make_shared<Tdm>(cn.ConnectionFile());
        reader_->cn.KeepConnection = true;
        reader_->q_marcacoes.Prepared = true;
    }
    return reader_;
}

SharedGlobals::SharedGlobals(Tdm& module, IniFile* settings) : ownsSettings_(settings != nullptr) {
    forced = false;
    stopped = false;
    lasterror.clear();
    dm = &module;
    if (settings)
        ini = settings;
}

SharedGlobals::~SharedGlobals() {
    dm = nullptr;
    // The window's settings object is the window's to let go of.
    if (ownsSettings_)
        ini = nullptr;
}

namespace {

void CheckRange(int firstDay, int lastDay) {
    if (firstDay < kFirstExportDay || lastDay > kLastExportDay)
        throw std::runtime_error("Date out of range: only the days from " +
                                 DateToStr(kFirstExportDay) + " to " + DateToStr(kLastExportDay) +
                                 " can be exported");
}

// How the data module's reads and slow steps are watched.
WatchSettings WatchOf(const Tdm& module) {
    WatchSettings watch;
    watch.pump = module.processMessages;
    watch.interval = module.pumpInterval;
    watch.stopWanted = [] { return stopped; };
    watch.noAnswerLimit = module.noAnswerLimit;
    watch.calls = module.backgroundCalls;
    return watch;
}

Wait WaitOf(OpeningStep step) {
    switch (step) {
    case OpeningStep::Connect:
        return Wait::Connect;
    case OpeningStep::Execute:
        return Wait::Execute;
    case OpeningStep::FetchFirstRow:
    case OpeningStep::ReadFirstRow:
        break;
    }
    return Wait::Fetch;
}

// Opens `q` on the reading's thread, each step of the opening published as
// the wait it is.
void OpenWatched(TADOQuery& q, WorkProgress& progress, const OpeningStepHook& beforeStep) {
    q.Open([&](OpeningStep step) {
        // A stop asked for before the opening began reaches it here.
        if (progress.StopAsked())
            throw EOpeningInterrupted{};
        progress.Waiting(WaitOf(step));
        if (beforeStep)
            beforeStep(step);
    });
    progress.Waiting(Wait::Nothing);
    if (q.Active())
        progress.RowCame();
}

// Punches as the day file's lines, handed to the file in blocks: one write,
// and one pass of the digest, for hundreds of lines. The block keeps its
// room from one to the next.
class LineWriter {
public:
    explicit LineWriter(FileSink& file) : file_(file) {}

    void WritePunch(const PunchFields& punch) {
        AppendPunchLine(punch, texts_, block_);
        if (block_.size() >= kBlock)
            Flush();
    }
    // The lines not yet handed to the file.
    void Flush() {
        if (block_.empty())
            return;
        file_.write(block_);
        block_.clear();
    }

private:
    // As large as the file's own buffer, which then passes a block on whole.
    static constexpr std::size_t kBlock = 64 * 1024;

    FileSink& file_;
    DateTimeTexts texts_;
    std::string block_;
};

// One day's punches, read on a thread of its own into the day's temporary
// file, through the run's reading module.
class DayReading final : public WatchedWork {
public:
    DayReading(Tdm& program, int day, std::shared_ptr<FileSink> file)
        : module_(program.ForOneRead()), day_(day), file_(std::move(file)),
          beforeStep_(program.beforeOpeningStep), beforeRow_(program.beforeRow), writer_(*file_) {}

    void Run() override {
        TADOQuery& q = module_->q_marcacoes;
        struct CloseOnExit {
            TADOQuery& q;
            ~CloseOnExit() { q.Close(); }
        } closer{q};
        q.SetParameter("data", day_);
        OpenWatched(q, progress, beforeStep_);
        if (!q.Active())
            return; // interrupted while it opened
        const PunchFields punch = module_->Punch();
        while (!progress.StopAsked() && !q.Eof()) {
            writer_.WritePunch(punch);
            ++punches_;
            if (beforeRow_)
                beforeRow_(punches_ + 1);
            progress.Waiting(Wait::Fetch);
            q.Next();
            progress.Waiting(Wait::Nothing);
            progress.RowCame();
        }
        if (q.Eof())
            writer_.Flush();
        complete_ = q.Eof();
    }
    void Interrupt() noexcept override { module_->q_marcacoes.Interrupt(); }
    void Abandon() noexcept override { file_->abandon(); }

    // Once Run() has returned.
    bool Complete() const { return complete_; }
    int Punches() const { return punches_; }
    const std::shared_ptr<FileSink>& File() const { return file_; }

private:
    const std::shared_ptr<Tdm> module_;
    const int day_;
    const std::shared_ptr<FileSink> file_;
    const OpeningStepHook beforeStep_;
    const std::function<void(std::int64_t)> beforeRow_;
    LineWriter writer_;
    int punches_ = 0;
    bool complete_ = false;
};

// The day file's last bytes to disk, and into place: on a slow disk that
// takes a while.
class Commit final : public WatchedWork {
public:
    explicit Commit(std::shared_ptr<FileSink> file) : file_(std::move(file)) {}
    void Run() override { file_->commit(); }
    void Abandon() noexcept override { file_->abandon(); }

private:
    const std::shared_ptr<FileSink> file_;
};

// A step of the program's own (a large day file read, the record of the
// days written) off this thread, the program answering meanwhile. The whole
// step is one wait for the disk: a hung disk fails it at the no-answer
// limit, and a stop gives it up after the grace, as it does a read.
class Step final : public WatchedWork {
public:
    Step(std::function<void()> step, const FilesOfACall* files)
        : step_(std::move(step)), files_(files ? std::optional(*files) : std::nullopt) {}
    void Run() override {
        progress.Waiting(Wait::Disk);
        step_();
        progress.Waiting(Wait::Nothing);
    }
    void Abandon() noexcept override {
        if (files_)
            files_->AbandonAll();
    }

private:
    const std::function<void()> step_;
    std::optional<FilesOfACall> files_;
};

// A run's reading module let go of on a thread of its own: the last to
// let go of it closes its connection. A read given up that still holds it
// closes it as it returns.
class LetGo final : public WatchedWork {
public:
    explicit LetGo(std::shared_ptr<Tdm> module) : module_(std::move(module)) {}
    void Run() override {
        progress.Waiting(Wait::Connect);
        module_.reset();
        progress.Waiting(Wait::Nothing);
    }

private:
    std::shared_ptr<Tdm> module_;
};

OffThread StepsOffThread(const Tdm& module) {
    return [&module](const std::string& path, const std::function<void()>& step,
                     const FilesOfACall* files) {
        return RunStepOffThread(module, path, step, files);
    };
}

// The message of a read that got no answer: a connect's names the database
// as a failed connect does; the others, the query.
std::runtime_error NoAnswer(const std::string& query, const Tdm& module, const WatchResult& end) {
    const std::string text = NoAnswerText(end.at, module.noAnswerLimit);
    return std::runtime_error(end.at.wait == Wait::Connect ? module.cn.CannotConnect(text)
                                                           : query + ": " + text);
}

// Writes one day's file; the file takes the place of the day's earlier one
// only when all the day's punches are in it (and, for a day read again, when
// they changed). Returns when a stop ended the day; throws when a failure did.
void ExportDay(Tdm& m, int day, ExportCounts& counts, DayReview& review) {
    ++counts.daysBegun;
    counts.lastDayBegun = day;
    const std::string name = DayFileName(ReadSetting(*ini, kFicheiro), day);
    const std::shared_ptr<DigestingSink> file = review.Sink(m.createFile(name), day);
    // The header is ASCII: the same bytes in Windows-1252.
    file->write(std::string(kDayFileHeader).append(kLineEnd));

    const WatchSettings watch = WatchOf(m);
    auto reading = std::make_shared<DayReading>(m, day, file);
    // A day not put in place leaves no temporary file, whoever holds the
    // reading still (a cancel under way, a driver that never returns).
    struct GiveUpUnlessCommitted {
        const std::shared_ptr<FileSink>& file;
        bool committed = false;
        ~GiveUpUnlessCommitted() {
            if (!committed)
                file->abandon();
        }
    } unlessCommitted{reading->File()};

    const WatchResult read = RunWatched(reading, watch);
    if (read.end == WatchEnd::NoAnswer)
        throw NoAnswer("q_marcacoes", m, read);
    if (read.end != WatchEnd::Returned || !reading->Complete())
        return;
    const DayReview::Verdict verdict = review.Judge(day, name, *file, reading->Punches());
    if (verdict.putInPlace) {
        if (RunWatched(std::make_shared<Commit>(file), watch).end != WatchEnd::Returned)
            return;
        unlessCommitted.committed = true;
        ++counts.daysWritten;
        counts.punches += reading->Punches();
    }
    review.Settle(verdict, counts.rewritten, counts.recordProblem);
}

// The earliest punch's day, read on a thread of its own.
class EarliestDayReading final : public WatchedWork {
public:
    explicit EarliestDayReading(Tdm& program)
        : module_(program.ForOneRead()), beforeStep_(program.beforeOpeningStep) {}

    void Run() override {
        TADOQuery& q = module_->q_mindata;
        struct CloseOnExit {
            TADOQuery& q;
            ~CloseOnExit() { q.Close(); }
        } closer{q};
        OpenWatched(q, progress, beforeStep_);
        if (!q.Active())
            return;
        opened_ = true;
        if (!q.Eof() && !module_->q_mindatadata.IsNull())
            day_ = DayNumber(module_->q_mindatadata.AsDateTime());
    }
    void Interrupt() noexcept override { module_->q_mindata.Interrupt(); }

    // Once Run() has returned: whether the query ran (it was not
    // interrupted), and the day it found.
    bool Opened() const { return opened_; }
    std::optional<int> Day() const { return day_; }

private:
    const std::shared_ptr<Tdm> module_;
    const OpeningStepHook beforeStep_;
    bool opened_ = false;
    std::optional<int> day_;
};

} // namespace

void Tdm::EndOfRun() noexcept {
    std::shared_ptr<Tdm> reader = std::move(reader_);
    if (!reader)
        return;
    WatchSettings watch = WatchOf(*this);
    // Not the message loop while an exception leaves a handler.
    if (std::uncaught_exceptions() > 0)
        watch.pump = nullptr;
    try {
        RunWatched(std::make_shared<LetGo>(std::move(reader)), watch);
    } catch (...) {
        // No thread to close it on: it goes with the last read that holds it.
    }
}

namespace {

// The days from `firstDay` to `lastDay`; throws what ended them.
void ExportRange(int firstDay, int lastDay, ExportCounts& written, DayReview& review) {
    CheckRange(firstDay, lastDay);
    for (int day = firstDay; day <= lastDay && !stopped; ++day) {
        ExportDay(*dm, day, written, review);
        // The loop runs after every day, empty ones too.
        if (dm->processMessages)
            dm->processMessages();
    }
    review.Flush(written.recordProblem);
}

} // namespace

bool ExportDays(TDateTime first, TDateTime last, ExportCounts* counts,
                std::optional<int> reviewedUpTo) {
    ExportCounts ignored;
    ExportCounts& written = counts ? *counts : ignored;
    written = {};
    const int firstDay = DayNumber(first);
    const int lastDay = DayNumber(last);
    if (lastDay < firstDay) {
        dm->EndOfRun();
        return true;
    }

    DayReview review(reviewedUpTo, dm->createRecordFile, DayNumber(Date()), StepsOffThread(*dm));
    bool ok = false;
    try {
        ExportRange(firstDay, lastDay, written, review);
        ok = true;
    } catch (const EInOutError& e) {
        lasterror = e.what();
        written.failureDetail = e.Detail();
    } catch (const std::exception& e) {
        lasterror = e.what();
    } catch (...) {
        lasterror = "Unknown error";
    }
    // The days put in place before the failure are recorded too.
    if (!ok)
        review.Flush(written.recordProblem);
    // The export is the run's last read.
    dm->EndOfRun();
    return ok;
}

bool RunStepOffThread(const Tdm& module, const std::string& path, const std::function<void()>& step,
                      const FilesOfACall* files) {
    const WatchResult end = RunWatched(std::make_shared<Step>(step, files), WatchOf(module));
    if (end.end == WatchEnd::NoAnswer)
        throw std::runtime_error(path + ": " + NoAnswerText(end.at, module.noAnswerLimit));
    return end.end == WatchEnd::Returned;
}

std::optional<int> DeriveLastExported(Tdm& module, TDateTime today) {
    WatchResult read;
    bool opened = false;
    std::optional<int> day;
    try {
        // A MIN over a large table can take a while: the program keeps answering.
        auto reading = std::make_shared<EarliestDayReading>(module);
        read = RunWatched(reading, WatchOf(module));
        // A read given up may still be writing its own: only one that
        // returned is read.
        opened = read.end == WatchEnd::Returned && reading->Opened();
        if (opened)
            day = reading->Day();
    } catch (...) {
        module.EndOfRun();
        throw;
    }
    // The run's export goes on with its connection; a failure or a stop
    // ends the run here.
    if (!opened) {
        module.EndOfRun();
        if (read.end == WatchEnd::NoAnswer)
            throw NoAnswer("q_mindata", module, read);
        return std::nullopt;
    }
    return day.value_or(DayNumber(today)) - 1;
}

} // namespace tivano
