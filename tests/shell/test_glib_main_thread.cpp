// GlibMainThread: post always queues for the loop; call hands back the answer.
#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <thread>
#include <vector>

#include "shell/glib_main_thread.h"

namespace quillbox {
namespace {

// Runs every source that is ready, without waiting.
void run_ready_sources() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(GlibMainThread, PostFromTheMainThreadRunsOnlyWhenTheLoopTurns) {
    GlibMainThread main;
    std::vector<int> order;
    main.post([&] { order.push_back(1); });
    main.post([&] { order.push_back(2); });
    order.push_back(0);  // post has returned without running anything
    EXPECT_EQ(order, std::vector<int>{0});
    run_ready_sources();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));  // in the order posted
}

TEST(GlibMainThread, PostBeforeTheLoopRunsWaitsForItOnTheMainThread) {
    GlibMainThread main;
    const std::thread::id main_id = std::this_thread::get_id();
    std::thread::id ran_on;
    // Nobody owns the main context yet: the worker could run fn itself.
    std::thread([&] { main.post([&] { ran_on = std::this_thread::get_id(); }); }).join();
    EXPECT_EQ(ran_on, std::thread::id());
    run_ready_sources();
    EXPECT_EQ(ran_on, main_id);
}

TEST(GlibMainThread, WorkersReachASleepingLoop) {
    GlibMainThread main;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    int answer = 0;
    bool on_main = false;
    std::thread worker([&] {
        // Each hop wakes the loop, which otherwise sleeps with nothing to do.
        answer = main.call([&] {
            on_main = main.is_main_thread();
            return 42;
        });
        main.post([loop] { g_main_loop_quit(loop); });
    });
    g_main_loop_run(loop);
    worker.join();
    g_main_loop_unref(loop);
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(on_main);
}

TEST(GlibMainThread, CallOnTheMainThreadRunsAtOnce) {
    GlibMainThread main;
    EXPECT_EQ(main.call([] { return std::string("now"); }), "now");
    int runs = 0;
    main.call([&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace quillbox
