/*
 * Runs gpg as a child process and hands its exit code, output and status lines back to the tests.
 * Calls go through Run, which forks, redirects the three standard streams and collects the output
 * from two files in the test directory; Gpg::Call puts fixed options in front and adds a status
 * file. The files have fixed names and the next call overwrites them, so calls must not overlap.
 * Gpg::Start has to come first: it sets GNUPGHOME, which later children inherit.
 */
#include "gpg_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mixtest {

std::string Fixture(const std::string& name)
{
    return std::string(LW_SOURCE_DIR) + "/tests/outside/mixlib/fixtures/" + name;
}

std::string TestTmp()
{
    const char* t = std::getenv("LW_TEST_TMP");
    const std::string dir = t != nullptr ? t : std::string(LW_BINARY_DIR) + "/test-tmp/mixlib";
    std::filesystem::create_directories(dir);
    return dir;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Proc Run(const std::vector<std::string>& argv)
{
    const std::string out = TestTmp() + "/run.out", err = TestTmp() + "/run.err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit leaves the exit handlers and stdio buffers copied
        // from the parent alone, and 127 is what a shell reports for a command it cannot find.
        _exit(127);
    }
    Proc p;
    int status = 0;
    // A failed fork or a child killed by a signal leaves code at -1, so neither can pass for exit
    // code 0.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        p.code = WEXITSTATUS(status);
    p.out = ReadFile(out);
    p.err = ReadFile(err);
    return p;
}

std::string Gpg::Dir() { return TestTmp() + "/gnupg"; }

void Gpg::Start()
{
    std::filesystem::remove_all(Dir());
    std::filesystem::create_directories(Dir());
    // gpg warns about a home directory that other users can enter.
    chmod(Dir().c_str(), 0700);
    setenv("GNUPGHOME", Dir().c_str(), 1);
    // The agent re-protects imported keys; the lowest count keeps that cheap.
    WriteFile(Dir() + "/gpg-agent.conf", "s2k-count 65536\n");
    const Proc p = Call({"--import", Fixture("pubring.pgp"), Fixture("secring.pgp")});
    if (p.code != 0)
        throw std::runtime_error("gpg --import failed: " + p.err);
}

void Gpg::Stop() { Run({"gpgconf", "--kill", "gpg-agent"}); }

Proc Gpg::Call(std::vector<std::string> args, std::string* status)
{
    const std::string st = TestTmp() + "/gpg.status";
    // With loopback, gpg takes pass phrases from its options instead of opening a pinentry prompt.
    std::vector<std::string> argv = {"gpg",      "--batch",       "--yes", "--no-tty", "--pinentry-mode",
                                     "loopback", "--status-file", st};
    argv.insert(argv.end(), args.begin(), args.end());
    const Proc p = Run(argv);
    if (status != nullptr)
        *status = ReadFile(st);
    return p;
}

bool Gpg::StopsAtTheCheck(const std::string& file, const std::string& wrongPhrase)
{
    const std::string phraseFile = TestTmp() + "/wrong.pass";
    WriteFile(phraseFile, wrongPhrase);
    std::string status;
    Call({"--no-symkey-cache", "--passphrase-file", phraseFile, "-o", TestTmp() + "/wrong.out", "--decrypt", file},
         &status);
    std::filesystem::remove(phraseFile);
    return status.find("BAD_PASSPHRASE") != std::string::npos;
}

} // namespace mixtest
