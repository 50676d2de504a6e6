// The two batch scripts the installer writes, byte for byte.
#pragma once

#include <cstddef>

namespace quorvane {

// quorv_ogg.bat: converts every MP3 below the folder it is started in to Ogg Vorbis -q0, copies
// the tags and deletes each MP3 whose Ogg file exists. ASCII, CR LF between lines, no final line end.
extern const char kTranscodingScript[];
extern const std::size_t kTranscodingScriptLength;

// install.bat: moves the three tools from its working folder into %WINDIR% and deletes itself.
extern const char kSystemInstallScript[];
extern const std::size_t kSystemInstallScriptLength;

// The maker's credit on the banner line of quorv_ogg.bat, as written there: it stands inside the
// loop's parenthesised body, so every ( ) < > carries a caret.
extern const char kMakerCredit[];
// The same credit as the window and the version information show it, without the carets.
extern const char kMakerCreditText[];

}  // namespace quorvane
