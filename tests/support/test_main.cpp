// The test build of the app: the shipped app plus the harness's control socket.
#include "main/app.h"
#include "tests/support/test_control.h"

int main(int argc, char** argv) { return quillbox::run_app(argc, argv, quillbox::test::install_test_control); }
