// Stands in for the player shell in tests: reads the first line of its standard input (the
// player URL), appends "start <pid> <argc> <args...> input=<line>" (one argument per
// tab-separated field) to <first argument>/launches.log, then waits for SIGTERM
// and appends "term <pid>". With a file "exit-code" in that folder it exits at once with the
// number in it instead.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 2) {
        return 64;
    }
    // Block SIGTERM before announcing the start, so that a test that saw the start line can
    // rely on the "term" line.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);

    std::string input;
    std::getline(std::cin, input);

    const std::string folder = argv[1];
    const std::string logPath = folder + "/launches.log";
    {
        std::ofstream log(logPath, std::ios::app);
        log << "start " << ::getpid() << ' ' << (argc - 1);
        for (int i = 1; i < argc; ++i) {
            log << '\t' << argv[i];
        }
        log << "\tinput=" << input << '\n';
    }
    std::ifstream exitCode(folder + "/exit-code");
    int code = 0;
    if (exitCode >> code) {
        return code;
    }

    int received = 0;
    sigwait(&set, &received);
    std::ofstream log(logPath, std::ios::app);
    log << "term " << ::getpid() << '\n';
    return 0;
}
