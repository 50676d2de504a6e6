// tag --fromfile SOURCE FILE...: the gatekeeper of quorv_ogg.bat. The script's next line,
// `if EXIST "x.ogg" del "x.mp3"`, deletes the MP3 whenever a file named x.ogg exists, so this is
// where a song is either confirmed as converted or kept. The decision is one sequence, each step
// with its outcome on failure (Gatekeeper.cpp); whatever stops it, at any point, leaves no
// unconfirmed file under FILE's name beside a SOURCE that "del" could remove.
#pragma once

#include "CommandLine.h"
#include "ConsoleText.h"

namespace tagtool {

// Returns the exit status: kSuccess when every FILE was accepted and SOURCE released.
int RunGatekeeper(toolsupport::ConsoleText& out, toolsupport::ConsoleText& err, const Options& options);

}  // namespace tagtool
