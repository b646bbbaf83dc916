// The recipe over the X11 parts, as the factory builds it for an X11 session.
#pragma once

#include <memory>

#include "automation/recipe.h"
#include "platform/linux/x11/x11_automation.h"

namespace quillbox::test {

inline std::shared_ptr<automation::AutomationBackend> x11_recipe() {
    auto desktop = std::make_shared<x11::X11Desktop>();
    return std::make_shared<automation::Recipe>(desktop, desktop, desktop);
}

}  // namespace quillbox::test
