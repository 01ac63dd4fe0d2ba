// libcurl's memory, set up once for the process: curl allocates a receive buffer (up to 128 KiB)
// for every transfer and frees it when the transfer is done. A run's chunks do that together on
// one thread, and memory freed in such amounts goes back to the system, only to be faulted in
// again page by page for the next run. So freed blocks of that size are kept for reuse, a bounded
// number of them; everything else goes straight to malloc.
#pragma once

namespace dz {

// Initialises libcurl with the allocator above; curl_global_init for the rest. Any thread, any
// number of times: the first call does it. False when libcurl could not be initialised.
bool init_curl();

}  // namespace dz
