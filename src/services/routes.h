// Adapters from the service routes ("clipboard.read_text", "http.request", ...)
// to the services. Each handler decodes its arguments, calls one service and
// replies once.
#pragma once

#include "services/service_set.h"
#include "shell/service_router.h"

namespace quillbox {

// Every service in set must be present. The router keeps references to the
// services (shared), so set may go away after the call.
void register_service_routes(ServiceRouter& router, ServiceSet& set);

}  // namespace quillbox
