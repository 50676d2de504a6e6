/* Linked into every program of ours: the command line reaches main/wmain exactly as it was
 * given. mingw-w64's start-up code asks the C runtime to expand * and ? in the arguments when
 * _dowildcard is non-zero, and whether the library's default is zero depends on how the
 * toolchain was configured. An expanded pattern would put some other file's name in place of
 * the one the caller meant. */
int _dowildcard = 0;
