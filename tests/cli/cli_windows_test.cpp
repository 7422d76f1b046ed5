// The tool's key files on Windows (run under Wine by the MinGW build): a
// private key file is created with a DACL that grants its owner alone (it
// used to be a plain fopen("wb"), readable by everyone), an existing file is
// replaced by renaming, never written through, and keygen writes both files
// or neither.
#include <gtest/gtest.h>

#ifndef _WIN32
TEST(CliWindows, RunsOnWindowsOnly) { GTEST_SKIP() << "Windows security descriptors"; }
#else

#include <windows.h>
// windows.h first: aclapi.h and sddl.h need its types.
#include <aclapi.h>
#include <sddl.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef MVT_CLI_PATH
#error "MVT_CLI_PATH (the path of the built tool) must be defined by the build"
#endif

namespace {

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

bool exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// What a run with a UTF-16 command line wrote: its exit status and the
// bytes of its standard output and error (files, so unchanged).
struct WideResult {
    DWORD status = 255;
    std::string out, err;
};

WideResult run_wide(const std::string &dir, const std::wstring &args) {
    const std::string tool = MVT_CLI_PATH;
    std::wstring cmd = L"\"" + std::wstring(tool.begin(), tool.end()) + L"\" " + args;
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    const std::string out_path = dir + "\\stdout.bin", err_path = dir + "\\stderr.txt";
    HANDLE out = CreateFileA(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    HANDLE null = CreateFileA("NUL", GENERIC_READ, 0, &sa, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    std::vector<wchar_t> line(cmd.begin(), cmd.end());
    line.push_back(0);
    const std::wstring wdir(dir.begin(), dir.end());
    WideResult r;
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, wdir.c_str(), &si, &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &r.status);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(out);
    CloseHandle(err);
    CloseHandle(null);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    DeleteFileA(out_path.c_str());
    return r;
}

struct Result {
    DWORD status = 255;
    std::string err;
};

// Runs the tool with args (each quoted); standard error goes to a file of
// dir.
Result run(const std::string &dir, const std::vector<std::string> &args) {
    std::wstring line;
    for (const std::string &a : args) line += L" \"" + std::wstring(a.begin(), a.end()) + L"\"";
    const WideResult w = run_wide(dir, line);
    return {w.status, w.err};
}

std::string current_user_sid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buf(size);
    std::string sid;
    LPSTR text = nullptr;
    if (GetTokenInformation(token, TokenUser, buf.data(), size, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER *>(buf.data())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

// The DACL of a file as SDDL ("D:P(A;;FA;;;S-...)"), empty when unreadable.
std::string dacl_of(const std::string &path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &sd) != ERROR_SUCCESS)
        return "";
    LPSTR text = nullptr;
    std::string sddl;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                             nullptr)) {
        sddl = text;
        LocalFree(text);
    }
    LocalFree(sd);
    return sddl;
}

// Whether a DACL (as SDDL) lets no one but the current user (and the
// system) in: every ACE allows, and names the user or SYSTEM. Windows keeps
// the tool's descriptor, "D:P(A;;FA;;;<user>)"; Wine keeps the file's Unix
// mode and derives the DACL from it (the user and SYSTEM for mode 0700).
bool owner_only(const std::string &dacl, const std::string &user) {
    if (dacl.rfind("D:", 0) != 0) return false;
    bool user_seen = false;
    for (std::size_t open = dacl.find('('); open != std::string::npos; open = dacl.find('(', open + 1)) {
        const std::size_t close = dacl.find(')', open);
        if (close == std::string::npos) return false;
        const std::string ace = dacl.substr(open + 1, close - open - 1);  // type;flags;rights;;;trustee
        const std::string trustee = ace.substr(ace.rfind(';') + 1);
        if (ace.rfind("A;", 0) != 0 || (trustee != user && trustee != "SY")) return false;
        user_seen = user_seen || trustee == user;
    }
    return user_seen;
}

class CliWindows : public ::testing::Test {
protected:
    void SetUp() override {
        char base[MAX_PATH];
        ASSERT_NE(GetTempPathA(sizeof base, base), 0u);
        dir_ = std::string(base) + "mvt-cli-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr));
    }
    void TearDown() override {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir_ + "\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                DeleteFileA((dir_ + "\\" + fd.cFileName).c_str());
            } while (FindNextFileA(h, &fd));
            FindClose(h);
        }
        RemoveDirectoryA(dir_.c_str());
    }
    std::string file(const std::string &name) const { return dir_ + "\\" + name; }
    // Names in the directory other than stderr.txt: shows files left behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir_ + "\\*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) return names;
        do {
            const std::string n = fd.cFileName;
            if (n != "." && n != ".." && n != "stderr.txt") names.push_back(n);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
        return names;
    }
    std::string dir_;
};

TEST_F(CliWindows, PrivateKeyFileGrantsItsOwnerAlone) {
    Result r = run(dir_, {"keygen", "--prv-out", file("k.prv"), "--pub-out", file("k.pub")});
    ASSERT_EQ(r.status, 0u) << r.err;
    EXPECT_EQ(read_file(file("k.prv")).size(), 65u);
    EXPECT_EQ(read_file(file("k.pub")).size(), 129u);
    const std::string sid = current_user_sid();
    ASSERT_FALSE(sid.empty());
    EXPECT_TRUE(owner_only(dacl_of(file("k.prv")), sid)) << dacl_of(file("k.prv"));
    // The public key keeps the usual access: the check tells them apart.
    EXPECT_FALSE(owner_only(dacl_of(file("k.pub")), sid)) << dacl_of(file("k.pub"));
    EXPECT_EQ(entries().size(), 2u);
}

TEST_F(CliWindows, ForceReplacesTheFileInsteadOfWritingThroughIt) {
    const std::string prv = file("k.prv"), second = file("second-name");
    write_file(prv, "old key\n");
    ASSERT_TRUE(CreateHardLinkA(second.c_str(), prv.c_str(), nullptr));
    Result r = run(dir_, {"keygen", "--prv-out", prv, "--pub-out", file("k.pub")});
    EXPECT_EQ(r.status, 1u);
    EXPECT_NE(r.err.find("exists; use --force"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(file("k.pub")));  // refused before anything was created
    r = run(dir_, {"keygen", "--prv-out", prv, "--pub-out", file("k.pub"), "--force"});
    ASSERT_EQ(r.status, 0u) << r.err;
    EXPECT_EQ(read_file(second), "old key\n");  // the old file was not written
    EXPECT_EQ(read_file(prv).size(), 65u);
    EXPECT_TRUE(owner_only(dacl_of(prv), current_user_sid())) << dacl_of(prv);
    EXPECT_EQ(entries().size(), 3u);  // k.prv, k.pub, second-name: no temporary file left
}

TEST_F(CliWindows, KeygenWritesBothFilesOrNeither) {
    write_file(file("existing.pub"), "someone's\n");
    Result r = run(dir_, {"keygen", "--prv-out", file("b.prv"), "--pub-out", file("existing.pub")});
    EXPECT_EQ(r.status, 1u);
    EXPECT_FALSE(exists(file("b.prv")));
    r = run(dir_, {"keygen", "--prv-out", file("s"), "--pub-out", file("s")});
    EXPECT_EQ(r.status, 2u);
    EXPECT_NE(r.err.find("name the same file"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(file("s")));
    r = run(dir_, {"keygen", "--prv-out", file("b.prv"), "--pub-out", file("no-such-dir\\k.pub")});
    EXPECT_EQ(r.status, 1u);
    EXPECT_FALSE(exists(file("b.prv")));
    EXPECT_EQ(read_file(file("existing.pub")), "someone's\n");
    EXPECT_EQ(entries().size(), 1u);
}

// A device named as a key file is refused at once: reading the console
// would wait for ever. (Without a console, as here, "CON" does not even open.)
TEST_F(CliWindows, KeyFilesThatAreDevicesAreRefused) {
    Result r = run(dir_, {"hmac", "--key-file", "NUL"});
    EXPECT_EQ(r.status, 1u);
    EXPECT_NE(r.err.find("cannot read a key from 'NUL': not a regular file"), std::string::npos) << r.err;
    EXPECT_EQ(run(dir_, {"hmac", "--key-file", "CON"}).status, 1u);
}

// Two spellings of one relative name are one file.
TEST_F(CliWindows, TwoSpellingsOfOneNameAreOneFile) {
    for (const char *other : {".\\s.key", "sub\\..\\s.key", "./s.key"}) {
        Result r = run(dir_, {"keygen", "--prv-out", "s.key", "--pub-out", other});
        EXPECT_EQ(r.status, 2u) << other << ": " << r.err;
        EXPECT_NE(r.err.find("name the same file"), std::string::npos) << r.err;
        EXPECT_FALSE(exists(file("s.key")));
    }
}

// Names outside the ANSI code page: the arguments come from the UTF-16
// command line and files open by their UTF-16 names, so '订单.txt' is read
// and written; the names come out as UTF-8, in the output lines and in the
// messages, and bytes to a file are written unchanged.
TEST_F(CliWindows, NamesOutsideTheCodePage) {
    const std::wstring wdir(dir_.begin(), dir_.end());
    HANDLE h = CreateFileW((wdir + L"\\订单.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    WriteFile(h, "abc", 3, &wrote, nullptr);
    CloseHandle(h);

    WideResult r = run_wide(dir_, L"sm3 订单.txt");
    EXPECT_EQ(r.status, 0u) << r.err;
    // SM3("abc"), GB/T 32905 Appendix A.
    EXPECT_EQ(r.out, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0  订单.txt\n");

    r = run_wide(dir_, L"sm3 缺少.txt");
    EXPECT_EQ(r.status, 1u);
    EXPECT_NE(r.err.find("cannot open '缺少.txt'"), std::string::npos) << r.err;

    r = run_wide(dir_, L"rand --binary 4099 --out 随机.bin");
    EXPECT_EQ(r.status, 0u) << r.err;
    EXPECT_TRUE(r.out.empty());
    h = CreateFileW((wdir + L"\\随机.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size{};
    GetFileSizeEx(h, &size);
    CloseHandle(h);
    EXPECT_EQ(size.QuadPart, 4099);
    DeleteFileW((wdir + L"\\随机.bin").c_str());
    DeleteFileW((wdir + L"\\订单.txt").c_str());

    // Raw bytes on a redirected standard output: no console, no translation.
    r = run_wide(dir_, L"rand --binary 4099");
    EXPECT_EQ(r.status, 0u) << r.err;
    EXPECT_EQ(r.out.size(), 4099u);
}

}  // namespace

#endif  // _WIN32
