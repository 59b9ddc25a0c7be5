// The entry point. The front end itself (src/cli/front_end.cpp) lives in the program's library,
// so that the tests can run it.
#include "src/cli/front_end.hpp"

int main(int argc, char** argv) {
    return tamzo::cli::run_program(argc, argv);
}
