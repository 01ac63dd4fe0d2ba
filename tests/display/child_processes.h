// The test process's own child processes. WebKit's helper processes (network, web) write into the
// folders a test gave them for a moment after the page or the program is gone, so a test waits
// for them to end before its sandbox is removed; otherwise they recreate parts of it in /tmp.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace dz::test {

// Waits until no child of this process runs any more (a zombie has ended), up to `timeout`,
// calling `meanwhile` between looks; answers whether none does.
bool children_ended(std::chrono::milliseconds timeout, const std::function<void()>& meanwhile = {});

// Makes this process inherit the orphans of its children, so that the helper processes of a
// program it started become its own children once the program is gone.
void adopt_orphans();

// Kills every process in process group `group` and reaps them all, orphans adopted after
// adopt_orphans() included.
void end_process_group(pid_t group);

}  // namespace dz::test
