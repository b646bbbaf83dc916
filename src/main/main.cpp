#include "main/app.h"

int main(int argc, char** argv) { return quillbox::run_app(argc, argv, {}); }
