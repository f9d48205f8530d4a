// Runs a task on items handed over in order, on threads of its own, each
// thread with a state of its own (a transform's workspace, or nothing).
// The threads the system grants are used (a process or memory limit may
// refuse some); with none, the caller's thread runs every task itself.
// An item has a `finished` flag that the pool sets once its task is done.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

struct TNoWorkerState {};

template <typename Item, typename State = TNoWorkerState>
class TChunkPool {
public:
    using TTask = std::function<void(State&, Item&)>;

    TChunkPool(unsigned threads, std::function<State()> makeState, TTask task)
        : task_(std::move(task)), own_(makeState()) {
        try {
            for (unsigned i = 0; i < threads; ++i)
                workers_.emplace_back([this, state = makeState()]() mutable { Work(state); });
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    ~TChunkPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        workToDo_.notify_all();
        for (auto& worker : workers_) worker.join();
    }
    TChunkPool(const TChunkPool&) = delete;
    TChunkPool& operator=(const TChunkPool&) = delete;

    void Submit(Item& item) {
        if (workers_.empty()) {
            task_(own_, item);
            item.finished = true;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            item.finished = false;
            queue_.push_back(&item);
        }
        workToDo_.notify_one();
    }

    void WaitFinished(Item& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        itemDone_.wait(lock, [&] { return item.finished; });
    }

private:
    void Work(State& state) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            workToDo_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            Item* item = queue_.front();
            queue_.pop_front();
            lock.unlock();
            task_(state, *item);
            lock.lock();
            item->finished = true;
            itemDone_.notify_all();
        }
    }

    TTask task_;
    State own_;  // the caller's, when no thread would start
    std::mutex mutex_;
    std::condition_variable workToDo_, itemDone_;
    std::deque<Item*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};
