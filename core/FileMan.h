// The database store: one open file with its block allocator, the records and
// folders, the key-path interface and the settings list.
#pragma once

#include "core/FileManBlocks.h"
#include "core/DataBuf.h"
#include "core/FMindex.h"
