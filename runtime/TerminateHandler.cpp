// Linked into every C++ program of ours. An exception that nothing catches ends the program in
// std::terminate, whose default handler in libstdc++ prints the exception's type by demangling
// its name: that links the whole demangler, about 46 KB in every program, which the installer
// then carries once more for each tool. Ours takes the place of that handler (the linker uses
// this definition and never looks for libstdc++'s) and says what matters without the type
// name: that the program ended on an exception, and its message.
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  static bool entered = false;  // a second terminate from in here goes straight to abort
  if (!entered) {
    entered = true;
    if (std::exception_ptr current = std::current_exception()) {
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& e) {
        std::fputs("terminate called after an uncaught exception: ", stderr);
        std::fputs(e.what(), stderr);
        std::fputs("\n", stderr);
      } catch (...) {
        std::fputs("terminate called after an uncaught exception\n", stderr);
      }
    } else {
      std::fputs("terminate called without an active exception\n", stderr);
    }
  }
  std::abort();
}

}  // namespace __gnu_cxx
