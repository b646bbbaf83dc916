// A control socket for display tests, compiled only into quillbox-test: it lets
// the harness read and drive the pages (run script, take snapshots), list the
// windows, choose tray items and call host commands. Listens on the Unix socket
// named by QUILLBOX_TEST_SOCKET; one JSON request per line, one JSON reply per line.
#pragma once

#include "main/app.h"

namespace quillbox::test {

void install_test_control(AppHandles& app);

}  // namespace quillbox::test
