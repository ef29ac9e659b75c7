// The render tool's command line as the tool itself reads it, for the fuzz
// targets: its main file compiled in, with main() renamed, so that the
// option parser and the sample-rate parser are reached as they are.
#pragma once

// The headers the main file uses, first, so the renaming below reaches only
// its own main().
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "key_script.h"
#include "media_streams.h"
#include "miranox.h"
#include "png_writer.h"
#include "render_run.h"
#include "run_outputs.h"
#include "state_json.h"
#include "stop_signals.h"
#include "stream_file.h"
#include "time_arguments.h"

#define main miranoxRenderMain
#include "../tools/render/render_main.cpp"
#undef main
