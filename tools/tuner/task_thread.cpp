#include "task_thread.h"

#include <algorithm>

TaskThread::TaskThread() : thread_([this] { run(); }) {}

TaskThread::~TaskThread()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_one();
    thread_.join();
}

void TaskThread::post(std::function<void()> task, int kind)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (kind != 0)
            tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(),
                                        [kind](const Task& t) { return t.kind == kind; }),
                         tasks_.end());
        tasks_.push_back({std::move(task), kind});
    }
    wake_.notify_one();
}

void TaskThread::run()
{
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Nothing may leave the thread's function (that ends the process): a task that throws
        // is dropped, and the tasks after it still run.
        try {
            task.run();
        } catch (...) {
        }
    }
}
