// Opener on GIO: the user's default handler for the address's scheme.
#pragma once

#include "services/opener.h"

namespace quillbox {

class GioOpener : public Opener {
public:
    Result<void> open_url(const std::string& url) override;
};

}  // namespace quillbox
