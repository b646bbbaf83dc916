// Opens addresses in the user's default handler: http, https, mailto and tel
// only (scheme case-insensitive); anything else is refused.
#pragma once

#include <string>

#include "shell/result.h"

namespace quillbox {

class Opener {
public:
    virtual ~Opener() = default;
    virtual Result<void> open_url(const std::string& url) = 0;
};

// The scheme check shared by every opener.
Result<void> check_external_url(const std::string& url);

// A mailto address without its attach and attachment parameters: some mail
// clients honour them by attaching a local file. Other addresses unchanged.
std::string without_mail_attachments(const std::string& url);

// For links with a new-window target in any page: hands an allowed address to
// the default handler. True when it was handed over; false when refused or the
// launch failed (the web view must not navigate either way). Any thread.
bool open_external_link(const std::string& uri);

}  // namespace quillbox
