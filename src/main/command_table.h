// Registration of the twelve host commands with their argument decoding.
#pragma once

#include "automation/automation.h"
#include "shell/command_channel.h"
#include "shell/window_service.h"

namespace quillbox {

void register_host_commands(CommandChannel& channel, WindowService& windows, DesktopAutomation& automation,
                            SoundCues& sounds);

}  // namespace quillbox
