#pragma once
// A clock that stands still until told to move, put in place of the
// system's with a ScopedClock.

#include "platform/datetime.h"

namespace tivano::test {

class FixedClock final : public Clock {
public:
    explicit FixedClock(TDateTime value) : value_(value) {}
    TDateTime now() const override { return value_; }
    void set(TDateTime value) { value_ = value; }
    void advanceSeconds(double seconds) { value_ += seconds / 86400.0; }
    void advanceMinute() { advanceSeconds(60); }

private:
    TDateTime value_;
};

} // namespace tivano::test
