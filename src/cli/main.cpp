// Program entry point; the driver itself lives in the core library so tests can reach it.
#include <csignal>

#include "app/cleanup.h"

int ombrask_main(int argc, char* argv[]);

int main(int argc, char* argv[]) {
    // A reader that goes away (a pipe into head) makes writes fail instead of killing the
    // run, so that outputs and temporary files are still cleaned up.
    std::signal(SIGPIPE, SIG_IGN);
    // Interrupts and hang-ups end the interpreter and remove every temporary file first.
    cleanup_install_signals();
    return ombrask_main(argc, argv);
}
