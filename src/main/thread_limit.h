// OpenMP's limit for Tesseract, set before the app's libraries start.
#pragma once

namespace quillbox {

// Tesseract reads with OpenMP threads that spin while they wait for each
// other; on a busy machine that doubles a screen area's read (0.5 s against
// 1.0 s for 600 × 200 px, two cores, load 3). OMP_THREAD_LIMIT is read only
// when libgomp is loaded, before main: unless the user set it, the app starts
// itself again, once, with a limit of one thread, and takes the variable out
// of its environment again in the new start. Returns only when that is not
// needed or the new start failed.
void start_with_one_omp_thread(char** argv);

}  // namespace quillbox
