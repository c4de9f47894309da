#pragma once
// A day file's sink that passes the bytes on and counts the writes (the
// header, then one write per punch), so that a test can act at a chosen line.

#include "platform/atomicfile.h"

#include <atomic>
#include <memory>
#include <string_view>

namespace tivano::test {

class CountingSink final : public FileSink {
public:
    CountingSink(std::unique_ptr<FileSink> inner, std::atomic<int>& writes)
        : inner_(std::move(inner)), writes_(writes) {}
    void write(std::string_view bytes) override {
        inner_->write(bytes);
        ++writes_;
    }
    void commit() override { inner_->commit(); }

private:
    std::unique_ptr<FileSink> inner_;
    std::atomic<int>& writes_;
};

} // namespace tivano::test
