// The store work of a window's command run on a pool thread, its answer awaited on the window's
// thread: the window never waits for the company's file.
#pragma once

#include "core/Core.h"
#include "ui/Action.h"
#include "ui/Threading.h"

#include <exception>
#include <functional>
#include <utility>

namespace Tavrin {

// Runs `work` with the open Core on a pool thread. `unanswered` is the answer when there is no Core,
// or when the work failed without one. The program waits for its work items before Core goes.
template <class Result>
ui::AsyncOperation<Result> off_window_thread(std::function<Result(Core&)> work, Result unanswered) {
    ui::AsyncOperation<Result> answer;
    ui::ThreadPool::RunAsync([answer, work = std::move(work), unanswered = std::move(unanswered)] {
        try {
            if (Core* core = g_core) {
                answer.Complete(work(*core));
                return;
            }
        } catch (const std::exception&) {
        }
        answer.Complete(unanswered);
    });
    return answer;
}

}  // namespace Tavrin
