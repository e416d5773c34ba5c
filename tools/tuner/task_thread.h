// One worker thread that runs tasks in the order they were posted, so that downloads and fits
// never block the window's thread. A task posted with a kind replaces the tasks of that kind
// not yet started (a newer choice makes the older fetch pointless); a task that throws is
// dropped (a task that must answer catches for itself). Destruction waits for the running
// task and drops the rest. Portable; post from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TaskThread {
public:
    TaskThread();
    ~TaskThread();
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    void post(std::function<void()> task, int kind = 0);  // kind 0 replaces nothing

private:
    void run();

    struct Task {
        std::function<void()> run;
        int kind;
    };
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};
