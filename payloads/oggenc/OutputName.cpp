/*
 * Rewrites the parsed names in place, INPUT before output, so when both are bad the INPUT's
 * refusal (status 2) is the one reported.
 */
#include "OutputName.h"

#include "LoopNames.h"
#include "Messages.h"

namespace oggenc {

void ResolveLoopNames(Options& options) {
  using toolsupport::LoopName;
  // "-" stands for standard input, not for a file, so there is no name to look up.
  if (options.input != L"-") {
    const LoopName input = toolsupport::ResolveLoopName(options.input);
    if (input.Resolved()) {
      options.input = toolsupport::OpenName(input.path);
    } else if (input.outcome == NM_SEVERAL || nm_has_wildcard(options.input.c_str()) ||
               nm_is_empty_expansion(options.input.c_str())) {
      throw Failure{kExitInput, input.refusal + L"; nothing was written"};
    }  // else opening it says that it is missing
  }
  // Tested before the .mp3 lookup, so an output name of this kind is refused whatever that lookup
  // would find.
  if (nm_is_empty_expansion(options.output.c_str())) {
    throw Failure{kExitOutput, toolsupport::ResolveLoopName(options.output).refusal + L"; nothing was written"};
  }
  const LoopName output = toolsupport::ResolveLoopName(options.output, L".mp3");
  if (output.Resolved()) {
    options.output = toolsupport::OpenName(output.path);
    options.besideMp3 = true;
  } else if (output.outcome == NM_SEVERAL || nm_has_wildcard(options.output.c_str())) {
    throw Failure{kExitOutput, output.refusal + L"; nothing was written"};
  } else {
    options.output = toolsupport::OpenName(options.output);  // a new file with no MP3 beside it
  }
}

}  // namespace oggenc
