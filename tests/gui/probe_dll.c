/* A DLL of our own for the DLL search test: loading it shows which folders the search covers. */
__declspec(dllexport) int quorvane_probe(void) { return 42; }
