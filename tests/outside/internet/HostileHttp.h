// Runs tests/outside/internet/hostile_http.py on 127.0.0.1 for as long as
// the object lives.
#pragma once

#include "tests/common/ScriptServer.h"

namespace testutil {

class HostileHttp : public ScriptServer {
public:
    HostileHttp() : ScriptServer({LW_SOURCE_DIR "/tests/outside/internet/hostile_http.py"}) {}
};

} // namespace testutil
