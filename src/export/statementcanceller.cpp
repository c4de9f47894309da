#include "export/statementcanceller.h"

#include "platform/odbc.h"

namespace tivano {

void StatementCanceller::Reset() {
    const std::lock_guard lock(mutex_);
    requested_ = false;
    cancelled_ = false;
    cancellable_ = nullptr;
}

void StatementCanceller::ThrowIfRequested() const {
    const std::lock_guard lock(mutex_);
    if (requested_)
        throw EOpeningInterrupted{};
}

void StatementCanceller::Request() noexcept {
    const std::lock_guard lock(mutex_);
    requested_ = true;
    if (cancellable_ && !cancelled_) {
        cancellable_->cancel();
        cancelled_ = true;
    }
}

bool StatementCanceller::Cancelled() const {
    const std::lock_guard lock(mutex_);
    return cancelled_;
}

StatementCanceller::Step::Step(StatementCanceller& owner, odbc::Statement* cancellable)
    : owner_(owner) {
    const std::lock_guard lock(owner_.mutex_);
    if (owner_.requested_)
        throw EOpeningInterrupted{};
    owner_.cancellable_ = cancellable;
}

StatementCanceller::Step::~Step() {
    // The statement may go once this returns: a Request() on the other
    // thread either has cancelled it already or will find none.
    const std::lock_guard lock(owner_.mutex_);
    owner_.cancellable_ = nullptr;
}

} // namespace tivano
