#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

// Opens the FIFOs for writing once the host has been at work for a minute (some thousand times longer than
// its work takes): a host that waits in an open of one for reading goes on then, and the test knows it
// waited.
class FifoWatch {
public:
    explicit FifoWatch(std::vector<std::filesystem::path> fifos)
        : fifos_(std::move(fifos)), thread_([this] { Run(); }) {}
    ~FifoWatch() { Stop(); }
    // True when the host was found waiting.
    bool Stop() {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        return waited_;
    }

private:
    void Run() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done_) {
            if (std::chrono::steady_clock::now() > limit)
                for (const std::filesystem::path& fifo : fifos_)
                    if (const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                        writer >= 0) {
                        waited_ = true;
                        ::close(writer);
                    }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::vector<std::filesystem::path> fifos_;
    std::atomic<bool> done_{false};
    std::atomic<bool> waited_{false};
    std::thread thread_;
};
