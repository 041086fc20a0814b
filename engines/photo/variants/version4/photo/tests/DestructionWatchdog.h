// A watchdog for the destruction tests: ends the test program when the
// engine object is not gone within 10 s of the watchdog's start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "TestHarness.h"

class Watchdog {
 public:
  Watchdog() {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!done_.wait_for(lock, vxtest::Patience(std::chrono::seconds(10)), [this] { return finished_; })) {
        fprintf(stderr, "the engine object was not destroyed in time\n");
        std::_Exit(1);
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

