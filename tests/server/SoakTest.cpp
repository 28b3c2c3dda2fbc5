// The control created, driven (connect, SQL, Config, State, events) and released round after
// round by a host in C, in one process and in several at once: every round succeeds, the
// events arrive, and the server can be unloaded after each. (The rounds are few here; the
// benchmark bench/server_soak_bench.sh runs ten thousand and reports the resident size.)

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct HostRun {
    FILE* pipe = nullptr;
    std::string output;
    int status = -1;
};

// Starts the soak host with its output to a pipe of ours.
void Start(HostRun& run, const std::string& dir, int rounds) {
    const std::string command = "QT_QPA_PLATFORM=offscreen KUBRIX_REGISTRY='" + dir + "/registry' '" +
                                KUBRIX_SOAK_HOST + "' '" + KUBRIX_SHARED_LIBRARY + "' " + std::to_string(rounds);
    run.pipe = ::popen(command.c_str(), "r");
}

void Finish(HostRun& run) {
    if (!run.pipe) return;
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, run.pipe)) > 0) run.output.append(buffer, n);
    const int raw = ::pclose(run.pipe);
    run.pipe = nullptr;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(ServerSoak, ControlCreatedDrivenAndReleasedRoundAfterRound) {
    char pattern[] = "/tmp/kubrix-soak-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    struct Case {
        const char* name;
        int processes;
        int rounds;
    };
    for (const Case c : {Case{"one process", 1, 30}, Case{"processes at once", 3, 10}}) {
        SCOPED_TRACE(c.name);
        std::vector<HostRun> runs(static_cast<std::size_t>(c.processes));
        for (HostRun& r : runs) Start(r, dir, c.rounds);
        for (HostRun& r : runs) {
            Finish(r);
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_NE(r.output.find("\"rounds\": " + std::to_string(c.rounds) + ","), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("\"destroys\": " + std::to_string(c.rounds) + "}"), std::string::npos) << r.output;
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
