// Host processes that end while the server is loaded: with or without live controls, by
// returning from main or by exit, with or without asking DllCanUnloadNow first. Each must leave
// with the status it asked for, never by a signal.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Ending {
    int status = -1;  // the exit status, or -1
    int signal = 0;   // the signal that ended it, or 0
};

//! Runs program with args and the environment of the test plus extra, output to the test's.
Ending RunHost(const std::vector<std::string>& args, const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return {};
    int raw = 0;
    if (waitpid(pid, &raw, 0) != pid) return {};
    Ending e;
    if (WIFEXITED(raw)) e.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) e.signal = WTERMSIG(raw);
    return e;
}

TEST(HostExit, EveryWayOfEndingLeavesWithTheHostsStatus) {
    char pattern[] = "/tmp/kubrix-host-exit-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // Offscreen: the server makes its own application object, as for a host without a display.
    const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "KUBRIX_REGISTRY=" + dir + "/registry"};

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"unloaded, then returns", {KUBRIX_EXIT_HOST, KUBRIX_SHARED_LIBRARY, "unload"}, 0},
        {"released, returns without asking to unload", {KUBRIX_EXIT_HOST, KUBRIX_SHARED_LIBRARY, "release"}, 0},
        {"returns with a live control", {KUBRIX_EXIT_HOST, KUBRIX_SHARED_LIBRARY, "live-return"}, 4},
        {"exits with a live control", {KUBRIX_EXIT_HOST, KUBRIX_SHARED_LIBRARY, "live-exit"}, 3},
        {"exits holding the factory and a lock", {KUBRIX_EXIT_HOST, KUBRIX_SHARED_LIBRARY, "factory-exit"}, 5},
        {"exits from an event while painting", {KUBRIX_EXIT_HOST, KUBRIX_SHARED_LIBRARY, "event-exit"}, 6},
        // The example stops at its first failing step with exit(1), its control alive.
        {"the example's failing step",
         {KUBRIX_HOST_EXAMPLE, KUBRIX_SHARED_LIBRARY, "Driver=NoSuchDriver", "SELECT 1", "a;", "", "b;"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ending e = RunHost(c.args, env);
        EXPECT_EQ(e.signal, 0);
        EXPECT_EQ(e.status, c.status);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
