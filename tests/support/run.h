// Runs the real program headless, in a directory of its own, and collects what it did.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

// Whether a command may run under the shell's address-space limit (ulimit -v): the sanitizers
// reserve terabytes of it at start.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kShellLimits = false;
#else
inline constexpr bool kShellLimits = true;
#endif

struct Outcome {
    int status = -1;
    std::string out, err;
};

// A directory of the build's own for files the tests write: runs of the same tests in other
// builds, side by side, never meet in it.
inline std::filesystem::path RunsDir() {
    return std::filesystem::path(PLOVIK_ASSETS).parent_path() / "test-runs";
}

// A fresh directory holding the generated assets, named after the test that asks for it too, so
// that tests run side by side never share one.
inline std::string AssetDir(const std::string& name) {
    namespace fs = std::filesystem;
    std::string owner = "plovik-";
    if (const auto* test = testing::UnitTest::GetInstance()->current_test_info())
        owner += std::string(test->test_suite_name()) + "." + test->name() + "-";
    for (char& c : owner)
        if (c == '/') c = '_'; // parameterised tests have slashes in their names
    fs::path dir = RunsDir() / (owner + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(PLOVIK_ASSETS))
        fs::copy_file(entry.path(), dir / entry.path().filename());
    return dir.string();
}

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A directory for the current test's own files, kept between calls (ctest runs the tests side
// by side, each needs its own).
inline std::string TestDir(const std::string& prefix) {
    namespace fs = std::filesystem;
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::path(testing::TempDir()) /
                   (prefix + "-" + std::string(test->test_suite_name()) + "." + test->name());
    fs::create_directories(dir);
    return dir.string();
}

// Runs a command with its output and errors caught in files of dir named after stem.
inline Outcome RunCommand(const std::string& command, const std::string& dir,
                          const std::string& stem) {
    const std::string out = dir + "/" + stem + ".out", err = dir + "/" + stem + ".err";
    Outcome r;
    int raw = std::system((command + " >" + Quote(out) + " 2>" + Quote(err)).c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

// Runs a tool with arguments, in the current test's directory.
inline Outcome RunTool(const std::string& tool, const std::string& prefix,
                       const std::vector<std::string>& args) {
    std::string command = Quote(tool);
    for (const auto& a : args) command += " " + Quote(a);
    return RunCommand(command, TestDir(prefix), prefix);
}

// The real program headless in dir, with only the given settings of its own.
inline std::string ProgramCommand(const std::string& dir, const std::vector<std::string>& args,
                                  const std::map<std::string, std::string>& env) {
    std::string command = "cd " + Quote(dir) +
                          " && exec env -u GO32 -u BLASTER -u PLOVIK_KEYS -u PLOVIK_DUMP"
                          " -u PLOVIK_FRAMES -u PLOVIK_RUNMODE -u PLOVIK_CARD -u PLOVIK_AUDIO"
                          " -u PLOVIK_TRACE -u PLOVIK_RECORD -u PLOVIK_MOVIE -u PLOVIK_MOVIE_EVERY"
                          " PLOVIK_VIDEO=headless";
    for (const auto& [k, v] : env) command += " " + k + "=" + Quote(v);
    command += " " + Quote(PLOVIK_BINARY);
    for (const auto& a : args) command += " " + Quote(a);
    return command + " </dev/null";
}

inline Outcome RunProgram(const std::string& dir, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env = {}) {
    return RunCommand(ProgramCommand(dir, args, env), dir, "program");
}

// The same program started without waiting for it, its output and errors going to
// program.out and program.err in dir.
class Running {
  public:
    Running(const std::string& dir, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env = {})
        : dir_(dir) {
        const std::string command = ProgramCommand(dir, args, env) + " >program.out 2>program.err";
        pid_ = fork();
        if (pid_ == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Running() { Kill(); }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    // True while the program runs; once it has ended, its outcome.
    bool Alive(Outcome* ended) {
        if (pid_ <= 0) return false;
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == 0) return true;
        pid_ = -1;
        ended->status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        ended->out = Slurp(dir_ + "/program.out");
        ended->err = Slurp(dir_ + "/program.err");
        return false;
    }
    // Ends it outright, as a user's kill would.
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    std::string dir_;
    pid_t pid_ = -1;
};
