// Runs the command-line tool (or openssl) as a child process with a given
// standard input, and captures its exit status, standard output and standard
// error. POSIX only: the tool's end-to-end tests run on Linux.
#pragma once

#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifndef MVT_CLI_PATH
#error "MVT_CLI_PATH (the path of the built tool) must be defined by the build"
#endif

namespace cli_test {

struct Result {
    int status = -1;  // exit code, or 128 + signal
    std::string out;
    std::string err;
};

// A fresh directory, removed with its contents at the end of the scope.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "mvt-cli-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (mkdtemp(buf.data())) path_ = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
};

inline std::string parent_of(const std::string &path) { return std::filesystem::path(path).parent_path().string(); }

inline void write_file(const std::string &path, const std::string &content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Whether anything (a dangling link too) stands at path.
inline bool exists(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The names in a directory, sorted, "." and ".." left out: shows temporary
// files left behind.
inline std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// What a child gets beyond its arguments: variables added to its
// environment, a working directory.
struct Launch {
    std::vector<std::pair<std::string, std::string>> env;
    std::string cwd;
};
inline Launch with_env(std::vector<std::pair<std::string, std::string>> env) {
    Launch l;
    l.env = std::move(env);
    return l;
}
inline Launch in_dir(std::string cwd) {
    Launch l;
    l.cwd = std::move(cwd);
    return l;
}

// Runs program with args (argv[1..]); input is fed on standard input.
// program is searched in PATH when it has no slash.
inline Result run_program(const std::string &program, const std::vector<std::string> &args,
                          const std::string &input = std::string(), const Launch &launch = Launch()) {
    Result r;
    TempDir dir;
    if (!dir.ok()) return r;
    const std::string in_path = dir.file("stdin"), out_path = dir.file("stdout"), err_path = dir.file("stderr");
    write_file(in_path, input);
    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto &[name, value] : launch.env) setenv(name.c_str(), value.c_str(), 1);
        if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return r;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

// The tool under test: the one the build names, unless MVT_CLI names another
// (e.g. the MinGW build's morvetilcane.exe, with MVT_CLI_LAUNCHER=wine).
inline Result run(const std::vector<std::string> &args, const std::string &input = std::string(),
                  const Launch &launch = Launch()) {
    const char *tool = std::getenv("MVT_CLI");
    const char *launcher = std::getenv("MVT_CLI_LAUNCHER");
    if (!tool || !*tool) tool = MVT_CLI_PATH;
    if (!launcher || !*launcher) return run_program(tool, args, input, launch);
    std::vector<std::string> full{tool};
    full.insert(full.end(), args.begin(), args.end());
    return run_program(launcher, full, input, launch);
}

inline bool tool_is_windows() {
    const char *tool = std::getenv("MVT_CLI");
    return tool && std::string(tool).size() > 4 && std::string(tool).substr(std::string(tool).size() - 4) == ".exe";
}

// The lines of a text, without their line ends.
inline std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> v;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);) v.push_back(l);
    return v;
}

// A key pair made by the tool: private key text in a file, public key text.
struct KeyPair {
    std::string prv_file;
    std::string prv;
    std::string pub;
};

inline bool make_key_pair(const TempDir &dir, const std::string &name, KeyPair &kp) {
    Result r = run({"keygen"});
    std::vector<std::string> l = lines(r.out);
    if (r.status != 0 || l.size() != 2) return false;
    kp.prv = l[0];
    kp.pub = l[1];
    kp.prv_file = dir.file(name + ".prv");
    write_file(kp.prv_file, kp.prv + "\n");
    return chmod(kp.prv_file.c_str(), 0600) == 0;  // as keygen makes it
}

}  // namespace cli_test

#endif  // _WIN32
