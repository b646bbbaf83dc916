// The screen-area overlay of an X11 session: the screen as it was at the
// press, frozen under a crosshair; the user drags a rectangle, Escape (or the
// right button, or a click without a drag) cancels.
#pragma once

#include <string>

#include "services/screen_text.h"

namespace quillbox::x11 {

// How long the overlay waits for the user before it gives up as cancelled.
inline constexpr int kPickBoundMs = 120'000;

class X11AreaPicker final : public ScreenAreaSource {
public:
    // `display`: the X display's name; empty: DISPLAY.
    explicit X11AreaPicker(std::string display = {}) : display_(std::move(display)) {}
    Result<std::optional<GrayImage>> pick() override;

private:
    std::string display_;
};

}  // namespace quillbox::x11
