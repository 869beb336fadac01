// Stands in for "mix" in tests: writes its arguments, one per line, and a copy
// of the message file it was given into $MIXBIND_RECORD and
// $MIXBIND_RECORD.msg, prints two lines and exits with $MIXBIND_EXIT.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    const char* record = std::getenv("MIXBIND_RECORD");
    if (record == nullptr)
        return 99;
    {
        std::ofstream out(record, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < argc; ++i)
            out << argv[i] << '\n';
    }
    if (argc > 1) {
        std::ifstream msg(argv[argc - 1], std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(msg)), std::istreambuf_iterator<char>());
        std::ofstream copy(std::string(record) + ".msg", std::ios::binary | std::ios::trunc);
        copy << (msg ? content : std::string("<missing>"));
    }
    std::fputs("mix says hello\r\nsecond line\n", stdout);
    std::fflush(stdout);
    const char* code = std::getenv("MIXBIND_EXIT");
    return code != nullptr ? std::atoi(code) : 0;
}
