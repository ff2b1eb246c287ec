// A slow line in front of a loopback fake: a SOCKS5 proxy whose chosen connection takes a while to
// set up (as a slow name look-up, TCP and TLS would), then carries its bytes to 127.0.0.1 at the port
// asked for, whatever name was asked.
#pragma once

#include "tests/fakes/fake_server.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

class SlowProxy {
public:
    // Connection number `slow_one` (counted from 0) takes `delay` to set up; the others none.
    SlowProxy(std::chrono::milliseconds delay, std::size_t slow_one);
    ~SlowProxy();
    SlowProxy(const SlowProxy&) = delete;
    SlowProxy& operator=(const SlowProxy&) = delete;

    // The variables that send every request through the proxy, and `name` (an address the proxy
    // resolves) to `server` there.
    ScopedEnv::Values env(const std::string& name, const FakeServer& server) const;
    std::size_t connections() const { return connections_.load(); }

private:
    void serve();
    void carry(int client, std::size_t number);
    bool set_up(int client, int& server, std::size_t number);
    bool pause(std::chrono::milliseconds length) const;

    std::chrono::milliseconds delay_;
    std::size_t slow_one_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> connections_{0};
    std::mutex mutex_;
    std::vector<std::thread> carriers_;
    std::thread thread_;
};
