// The screen-area source on GNOME on Wayland with the app's Shell extension:
// the shell takes the screen at the press and lets the user drag over it, with
// no dialog of the desktop's in between.
#pragma once

#include <memory>

#include "platform/linux/gnome/shell_helper.h"
#include "services/screen_text.h"

namespace quillbox::gnome {

class GnomeAreaPicker final : public ScreenAreaSource {
public:
    explicit GnomeAreaPicker(std::shared_ptr<ShellHelper> helper) : helper_(std::move(helper)) {}
    Result<std::optional<GrayImage>> pick() override;

private:
    std::shared_ptr<ShellHelper> helper_;
};

// The area of a picture of the whole stage, in the picture's pixels (it may
// have more than the stage: a scaled monitor), as grey; empty when nothing of
// it lies in the picture.
GrayImage cut_area(const GrayImage& screen, const PickedArea& area);

}  // namespace quillbox::gnome
