// The screen-area source of a Wayland session: the desktop's Screenshot
// portal, interactive where the portal offers it (version 2: the desktop's own
// dialog lets the user pick the area), the whole screen otherwise.
#pragma once

#include "services/screen_text.h"

namespace quillbox::portal {

class PortalScreenshot final : public ScreenAreaSource {
public:
    Result<std::optional<GrayImage>> pick() override;
};

}  // namespace quillbox::portal
