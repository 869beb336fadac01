// "mix": a Mixmaster type II client that leaves its packets in the pool.
#include "MixClient.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    int code = outside::mix::RunClient(args, std::cout);
    std::cout.flush();
    return code;
}
