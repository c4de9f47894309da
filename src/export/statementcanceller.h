#pragma once
// A query opened on one thread and stopped from another. The opening thread
// registers, for each of its steps, the statement that another thread may
// cancel during it (none where the driver does not survive a cancel); a
// stop request cancels that statement, and the opening thread, which looks
// for the request between its steps, goes no further.

#include <exception>
#include <mutex>

namespace tivano {

namespace odbc {
class Statement;
}

// Thrown on the opening thread when a step is begun after a stop request;
// the opening catches it and returns with the query closed.
class EOpeningInterrupted : public std::exception {
public:
    const char* what() const noexcept override { return "The query's opening was interrupted"; }
};

class StatementCanceller {
public:
    // Opening thread: a new opening, no request yet.
    void Reset();
    // Opening thread: throws EOpeningInterrupted when a stop was requested.
    void ThrowIfRequested() const;

    // Any thread, any number of times: asks the opening to stop, and
    // cancels the statement of the step in progress, if any, once.
    void Request() noexcept;
    // Whether Request() cancelled a statement (whose step then failed).
    bool Cancelled() const;

    // For the life of one step: `cancellable` (or none) is what Request()
    // may cancel meanwhile. Throws EOpeningInterrupted when a stop was
    // requested before the step began.
    class Step {
    public:
        Step(StatementCanceller& owner, odbc::Statement* cancellable);
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

    private:
        StatementCanceller& owner_;
    };

private:
    mutable std::mutex mutex_;
    bool requested_ = false;
    bool cancelled_ = false;
    odbc::Statement* cancellable_ = nullptr;
};

} // namespace tivano
