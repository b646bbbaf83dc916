// The routes of the history ("history.add", "history.search", ...) over one
// HistoryStore. Each runs on the shell's worker that called it and waits
// only for the store's own lock.
#pragma once

#include <filesystem>
#include <memory>

#include "services/history_store.h"
#include "shell/service_router.h"

namespace quillbox {

// Exports are written into `export_folder`.
void register_history_routes(ServiceRouter& router, std::shared_ptr<HistoryStore> store,
                             std::filesystem::path export_folder);

// An entry as the pages send it (members of contract.ts's NewHistoryEntry).
Result<HistoryEntry> history_entry_from(const Json& entry);
Json history_entry_json(const HistoryEntry& entry);

}  // namespace quillbox
