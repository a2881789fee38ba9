// The support worker: the one background task that does the support work no
// user asks for. At start it clears old snapshot files and registers the
// company's support key; then it runs support cycles at once, every 24 hours
// and when woken (support_wakeup). Other units reach it through this header.
//
// Only the programs that stay up start it (the window program and `serve`),
// never a one-shot `invoke` or a test's start-up. Its database work passes
// the command gate like a command's.
#pragma once

namespace mq { class App; }
namespace mq::startup { class StartupSteps; }

namespace mq::support_worker {

// The worker's start-up step, right after the Database state is shared; the
// programs add it, test start-ups leave it out.
void register_support_worker_startup(startup::StartupSteps& steps);

// Starts the worker for the App once per process; later calls do nothing.
// The worker never delays the end of the program: the App's stop hook stops
// it, waiting only for database work under way, which the stop cuts short.
void spawn_support_worker(App& app);

}  // namespace mq::support_worker
