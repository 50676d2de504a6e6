// Ends in std::terminate the way its argument says, with our terminate handler linked in place
// of libstdc++'s: "std" lets a std::exception escape main, "other" an int, "none" calls
// std::terminate with no exception at all.
#include <cstring>
#include <exception>
#include <stdexcept>

int main(int argc, char** argv) {
  const char* how = argc > 1 ? argv[1] : "";
  if (std::strcmp(how, "std") == 0) throw std::runtime_error("the disk is full");
  if (std::strcmp(how, "other") == 0) throw 42;
  if (std::strcmp(how, "none") == 0) std::terminate();
  return 0;
}
