// Builds the real Linux platform services for the pages.
#pragma once

#include "services/service_set.h"
#include "shell/main_thread.h"

namespace quillbox {

// main must outlive the returned services. Reads the configuration file once.
ServiceSet make_platform_services(MainThread& main);

}  // namespace quillbox
