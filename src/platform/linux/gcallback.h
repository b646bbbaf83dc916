// Turns a captureless lambda into a GCallback. A function, not the G_CALLBACK
// macro, so commas inside the lambda need no extra parentheses.
#pragma once

#include <glib-object.h>

namespace quillbox {

template <class F>
GCallback to_callback(F fn) {
    return reinterpret_cast<GCallback>(+fn);
}

}  // namespace quillbox
