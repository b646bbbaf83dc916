// A page (one web view) as the host sees it: something that can be sent
// messages. Thread-safe; sending to a page that has gone away does nothing.
#pragma once

#include <memory>
#include <string>

#include "shell/json.h"

namespace quillbox {

class PageEndpoint {
public:
    virtual ~PageEndpoint() = default;
    // Delivers a host message to the page's bridge ({"type": ..., ...}).
    virtual void send(const Json& message) = 0;
    // Label of the window showing the page ("settings", "popup", "loading").
    virtual std::string label() const = 0;
    // False once the page's web view is destroyed.
    virtual bool alive() const = 0;
};

using PageRef = std::shared_ptr<PageEndpoint>;

}  // namespace quillbox
