// Runs a program and, once it has ended, writes to FILE the on-CPU time of
// all its threads in nanoseconds, those that ended before it included:
// /proc/PID/task/*/schedstat no longer shows a thread once it has ended.
// A SIGTERM to this process kills the program at once, so that the time
// stops there and holds no teardown.
// Usage: cputime FILE PROGRAM [ARG...]
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile pid_t g_child = 0;

void killChild(int)
{
    if (g_child > 0)
        kill(g_child, SIGKILL);
}

}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: cputime FILE PROGRAM [ARG...]\n");
        return 2;
    }
    std::signal(SIGTERM, killChild);
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        std::signal(SIGTERM, SIG_DFL);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    g_child = child;
    int status = 0;
    rusage usage = {};
    while (wait4(child, &status, 0, &usage) < 0) {}
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out)
        return 1;
    const long long us =
        (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    std::fprintf(out, "%lld\n", us * 1000);
    return std::fclose(out) == 0 ? 0 : 1;
}
